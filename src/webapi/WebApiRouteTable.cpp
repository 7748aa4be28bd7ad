#include "webapi/WebApiRouteTable.h"

#include "webapi/WebApiHandlers.h"

namespace vek::server {

namespace http = boost::beast::http;

std::vector<WebApiRoute> WebApiRouteTable(const std::shared_ptr<const WebApiHandlers>& handlers) {
  return {
      // Copies what is in memory: answered at once, however busy the pools are.
      {http::verb::get, "/vek/api/v1/serverInfo", PathMatch::Whole, RouteRunsOn::EventLoop,
       [handlers](const RouteCall&) { return handlers->ServerInfo(); }},
      // Waits on the authentication backend, for as long as the backend takes.
      {http::verb::post, "/vek/api/v1/checkAuth", PathMatch::Whole, RouteRunsOn::BackendWaits,
       [handlers](const RouteCall& call) { return handlers->CheckAuth(*call.request, call.address); }},
      // Reads the resource store under its lock, which a reload of the resources holds; never
      // waits behind a backend.
      {http::verb::get, "/vek/api/v1/resources/", PathMatch::Prefix, RouteRunsOn::Workers,
       [handlers](const RouteCall& call) { return handlers->Resource(call.rest, call.address); }},
  };
}

}  // namespace vek::server
