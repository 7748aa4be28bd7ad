#pragma once
// One row of the web API's routes: which requests it takes, where its handler runs and the
// handler. The rows are listed in WebApiRouteTable, so where each route runs is read in one place.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/beast/http/verb.hpp>

#include "webapi/IHttpHandler.h"

namespace vek::server {

enum class PathMatch {
  // The decoded path is the row's path.
  Whole,
  // The decoded path starts with the row's path; the rest is handed to the handler.
  Prefix,
};

enum class RouteRunsOn {
  // The web API's own thread: only for what copies memory and never waits.
  EventLoop,
  // The worker pool, in the address's fair turn: what reads the server's own stores.
  Workers,
  // The backend-wait places, in the address's fair turn: what waits on an outside service.
  BackendWaits,
};

// What a handler is given of its request.
struct RouteCall {
  std::shared_ptr<const HttpRequest> request;
  // The decoded path after a prefix row's path; empty for a whole-path row.
  std::string rest;
  // The socket's peer: a header with the same name is the client's to forge.
  std::string address;
};

struct WebApiRoute {
  // A GET row takes HEAD too.
  boost::beast::http::verb verb;
  std::string_view path;
  PathMatch match;
  RouteRunsOn runs_on;
  // May throw: the request is then answered 500.
  std::function<HttpResponse(const RouteCall&)> handler;
};

}  // namespace vek::server
