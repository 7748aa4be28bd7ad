#pragma once
// Each area's bundle of the services its packet handlers use, made from one server's services in
// one place: a service a handler uses is added to its area's struct and bound here, once.
#include <memory>

#include <spdlog/fwd.h>

#include "career/CareerPacketHandlers.h"
#include "chat/ChatHandlers.h"
#include "core/Clock.h"
#include "core/CoreArea.h"
#include "core/CoreServerConfig.h"
#include "login/LoginArea.h"
#include "racing/LobbyHandlers.h"
#include "server/ServerServices.h"
#include "world/WorldArea.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

struct ClientLogRoads;

struct HandlerAreas {
  CoreArea core;
  LoginArea login;
  WorldArea world;
  LobbyArea lobbies;
  ChatArea chat;
  CareerArea career;
};

// config is read here, once: the areas keep the sections their handlers read. roads are the budgets
// of the lines any address can cause; auth is empty while authentication is off.
HandlerAreas BuildHandlerAreas(const ServerServices& services, const std::shared_ptr<spdlog::logger>& logger,
                               const std::shared_ptr<const Clock>& clock, const CoreServerConfig& config,
                               const ClientLogRoads& roads,
                               const std::shared_ptr<gpauth::IAuthService>& auth);

}  // namespace vek::server
