/*
 * Routes each request to the first row that matches its verb and decoded path, then runs that
 * row's handler where the row says. Handle strips the query, decodes %XX escapes and finds the
 * row. It packs the request, the text after a prefix row's path and the peer's address into a
 * RouteCall. That call runs at once on the event loop, or goes to the row's FairWaitingRoom, which
 * posts it to the matching FairWorkPool once it has a place. ServeWaiting and StopWork pass
 * straight through to both rooms.
 */
#include "webapi/WebApiRoutes.h"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/beast/http/status.hpp>

#include "webapi/HttpResponses.h"
#include "webapi/WebApiLimits.h"
#include "wire/rivo/FairWorkPool.h"

namespace vek::server {
namespace {

namespace http = boost::beast::http;

// Gives the value of one hex digit in either case, or -1 so that the caller keeps a bad escape as
// it stands.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target's path without its query, its %XX escapes decoded; a broken escape stays as it is.
std::string DecodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Two characters must follow the percent sign, so a trailing %4 is copied as is; a%2Fb decodes
    // to a/b, while a%4Gb stays a%4Gb.
    if (target[i] == '%' && i + 2 < target.size()) {
      const int high = HexDigit(target[i + 1]);
      const int low = HexDigit(target[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(target[i]);
  }
  return path;
}

bool Matches(const WebApiRoute& route, http::verb verb, const std::string& path) {
  const bool verb_matches = verb == route.verb || (route.verb == http::verb::get && verb == http::verb::head);
  if (!verb_matches) return false;
  // A prefix row matches when its path starts the decoded path, since rfind at position 0 looks
  // only there; /vek/api/v1/resources/ takes /vek/api/v1/resources/abc.
  return route.match == PathMatch::Whole ? path == route.path : path.rfind(route.path, 0) == 0;
}

// Runs in the initializer list before the rooms are built, so a missing pool throws before any
// room exists.
WebApiPools Required(WebApiPools pools) {
  if (!pools.workers) throw std::invalid_argument("WebApiRoutes: the web API needs the worker pool");
  if (!pools.backend_waits)
    throw std::invalid_argument("WebApiRoutes: the web API needs the backend-wait places");
  return pools;
}

}  // namespace

// logger_ is declared before the rooms, so both rooms are given the moved-in logger rather than
// the emptied parameter.
WebApiRoutes::WebApiRoutes(std::vector<WebApiRoute> routes, WebApiPools pools,
                           std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : routes_(std::move(routes)),
      pools_(Required(std::move(pools))),
      logger_(std::move(logger)),
      worker_room_(std::make_shared<FairWaitingRoom>(
          "work on the worker pool", kMaxWebWorkerPoolWorkPerAddress, kMaxWebWorkerPoolWork, logger_, clock)),
      backend_room_(std::make_shared<FairWaitingRoom>(
          "work waiting on a backend", kMaxWebBackendWorkPerAddress, kMaxWebBackendWork, logger_, clock)) {}

void WebApiRoutes::Handle(HttpRequest request, const boost::asio::ip::address& peer, HttpAnswer answer) {
  std::string path = DecodedPath(std::string_view(request.target().data(), request.target().size()));
  const WebApiRoute* route = Find(request, path);
  // A request with no row for its verb and decoded path is answered 404 at once, and no pool is
  // touched.
  if (!route) return answer(Empty(http::status::not_found));
  // For a prefix row the rest is whatever follows the row's path: /vek/api/v1/resources/abc gives
  // abc.
  RouteCall call{std::make_shared<const HttpRequest>(std::move(request)),
                 route->match == PathMatch::Prefix ? path.substr(route->path.size()) : std::string(),
                 peer.to_string()};
  auto work = [handler = route->handler, call = std::move(call)] { return handler(call); };
  switch (route->runs_on) {
    case RouteRunsOn::EventLoop: {
      HttpResponse response;
      try {
        response = work();
      } catch (const std::exception&) {
        response = Empty(http::status::internal_server_error);
      }
      return answer(std::move(response));
    }
    case RouteRunsOn::Workers:
      return OnPool(pools_.workers, *worker_room_, peer, std::move(answer), std::move(work));
    case RouteRunsOn::BackendWaits:
      return OnPool(pools_.backend_waits, *backend_room_, peer, std::move(answer), std::move(work));
  }
}

void WebApiRoutes::ServeWaiting() {
  worker_room_->ServeWaiting();
  backend_room_->ServeWaiting();
}

void WebApiRoutes::StopWork() {
  worker_room_->Close();
  backend_room_->Close();
}

// Rows are tried in table order and the first match wins, so a whole-path row must come before any
// prefix row that covers it.
const WebApiRoute* WebApiRoutes::Find(const HttpRequest& request, const std::string& path) const {
  for (const WebApiRoute& route : routes_) {
    if (Matches(route, request.method(), path)) return &route;
  }
  return nullptr;
}

void WebApiRoutes::OnPool(const std::shared_ptr<rivo::FairWorkPool>& pool, FairWaitingRoom& room,
                          const boost::asio::ip::address& peer, HttpAnswer answer,
                          std::function<HttpResponse()> work) {
  // Started once the request has its place, at once or when one frees. Work the pool refuses or
  // drops unrun goes with its place, which refuses it.
  room.Take(peer, std::move(work), std::move(answer),
            [pool, peer, logger = logger_](std::shared_ptr<FairWaitingRoom::Place> place) {
              // The pool is given the peer for its fair turn, and the place is moved into the
              // task, which holds it until Run returns.
              pool->Post(
                  peer, [place = std::move(place)] { place->Run(); }, logger.get());
            });
}

}  // namespace vek::server
