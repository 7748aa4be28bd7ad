#pragma once
// Hands each request of the web API to its route's row (WebApiRouteTable) and runs the row's
// handler where the row says: on the event loop at once, or on a pool in the address's fair turn
// once it has a place in that pool's fair waiting room (FairWaitingRoom, which says why a request
// passes both). Work on the server's own stores and work that waits on a backend have rooms of their
// own, so a download never waits behind a slow backend.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "webapi/FairWaitingRoom.h"
#include "webapi/IHttpHandler.h"
#include "webapi/WebApiPools.h"
#include "webapi/WebApiRoute.h"

namespace vek::server {

class WebApiRoutes final : public IHttpHandler {
 public:
  // Both pools are required: throws std::invalid_argument naming the one missing.
  WebApiRoutes(std::vector<WebApiRoute> routes, WebApiPools pools, std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<const Clock> clock);

  void Handle(HttpRequest request, const boost::asio::ip::address& peer, HttpAnswer answer) override;
  // For a timer, a few times a second: the requests waiting for a place past their patience or
  // their deadline are seen to (FairWaitingRoom::ServeWaiting). Thread-safe.
  void ServeWaiting();
  // For the stop: the work still waiting for a pool is refused, and so is every later request
  // that would need one. Thread-safe; safe more than once.
  void StopWork();

 private:
  // The row that takes this request; null for none.
  const WebApiRoute* Find(const HttpRequest& request, const std::string& path) const;
  // Runs work on the pool in the peer's turn, within the room's places. Beyond them, and once the
  // work has stopped, the client is told at once to come back later.
  void OnPool(const std::shared_ptr<rivo::FairWorkPool>& pool, FairWaitingRoom& room,
              const boost::asio::ip::address& peer, HttpAnswer answer, std::function<HttpResponse()> work);

  const std::vector<WebApiRoute> routes_;
  const WebApiPools pools_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<FairWaitingRoom> worker_room_;
  const std::shared_ptr<FairWaitingRoom> backend_room_;
};

}  // namespace vek::server
