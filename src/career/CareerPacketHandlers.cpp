/*
 * Handles the career packets a signed-in client sends. Begin gathers what every handler needs into
 * a CareerPacketContext, or drops the packet when the online career is off. Each handler logs the
 * request and starts an asynchronous call on OnlineCareerService. The callbacks run on the career
 * service's pool and hold only weak pointers. They reach the connection again through
 * rivo::ContinueOnStrand, either to send a fresh profile or to disconnect the player. Purchases
 * and sales refresh the profile afterwards. A customization returns the profile itself. A
 * preference update sends three calls and does not wait for their results.
 */
#include "career/CareerPacketHandlers.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "career/OnlineCareerService.h"
#include "career/SendProfileDetails.h"
#include "career/UnknownOutcome.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "wire/PerformancePartType.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

namespace {

using career::ServiceResponse;
using packets::career::ProfileDetails;

// What every handler looks up first, in this order.
struct CareerPacketContext {
  // Copied out while the handler still runs on the connection, so a callback never has to read it
  // from the connection later.
  std::string username;
  std::shared_ptr<spdlog::logger> logger;
  // Held weakly: a callback runs on the career service's own pool and must not keep it alive.
  std::weak_ptr<OnlineCareerService> career;
  std::weak_ptr<PlayerService> players;
  // Weak, so a pending career call does not keep a closed connection alive.
  std::weak_ptr<rivo::DualConnection> connection;
  // Kept for log lines only.
  std::uint32_t connection_id = 0;
};

// None when the online career is off: the packet is dropped, and no career call is made for it.
std::optional<CareerPacketContext> Begin(rivo::DualConnection& connection, std::string_view packet,
                                         const CareerArea& area) {
  // Read before the enabled check because the line logged for a dropped packet names the player.
  const auto player = connection.GetComponent<components::SignedPlayer>();
  if (!area.career->IsEnabled()) {
    area.logger->debug("'{}'@{} sent {} while the online career is off; dropped", player->Name(),
                       connection.ConnectionId(), packet);
    return std::nullopt;
  }
  return CareerPacketContext{.username = player->Name(),
                             .logger = area.logger,
                             .career = area.career,
                             .players = area.players,
                             .connection = connection.weak_from_this(),
                             .connection_id = connection.ConnectionId()};
}

template <class T>
std::string_view ErrorName(const ServiceResponse<T>& response) {
  // An empty name when the response carries no error kind, which leaves "failed:  (message)" in
  // the log.
  return response.error ? career::ServiceErrorTypeName(*response.error) : std::string_view{};
}

template <class T>
void LogFailure(spdlog::logger& logger, std::string_view packet, std::string_view operation,
                const ServiceResponse<T>& response) {
  logger.error("[packets::career::{}] {} failed: {} ({})", packet, operation, ErrorName(response),
               response.message.value_or(""));
}

// Logs the failure and ends the player's session, telling the client the same reason.
template <class T>
void Disconnect(const CareerPacketContext& context, std::string_view packet, std::string_view operation,
                const ServiceResponse<T>& response) {
  LogFailure(*context.logger, packet, operation, response);
  // The reason is formatted here on the pool thread. Only the disconnect itself is posted to the
  // connection's strand.
  rivo::ContinueOnStrand(
      context.connection,
      [players = context.players,
       reason = fmt::format("{} failed: {} ({})", operation, ErrorName(response),
                            response.message.value_or(""))](rivo::DualConnection& connection) {
        // When the player service is already gone, nothing is done.
        if (const auto service = players.lock()) service->DisconnectPlayer(connection, reason, "");
      });
}

void SendProfile(const CareerPacketContext& context, const ProfileDetails& profile) {
  // The profile is captured by value, because the response that held it is gone once the posted
  // work runs.
  rivo::ContinueOnStrand(context.connection, [profile](rivo::DualConnection& connection) {
    career::SendProfileDetails(connection, profile);
  });
}

// After a purchase or a sale the client's garage is stale until its profile arrives; a profile
// that cannot be assembled leaves it wrong, so the player is disconnected.
void RefreshProfile(const CareerPacketContext& context, std::string_view packet) {
  // A career service already released means nothing can be refreshed, so the function returns
  // quietly.
  const auto career = context.career.lock();
  if (!career) return;
  career->RequestOnlineProfileDetailsAsync(
      context.username,
      [context, packet](const ServiceResponse<ProfileDetails>& response) {
        // A profile that cannot be assembled ends the session, for the reason given above
        // RefreshProfile.
        if (response.failed) return Disconnect(context, packet, "RequestOnlineProfileDetailsAsync", response);
        SendProfile(context, *response.data);
      },
      rivo::WhileOpen(context.connection));
}

// A refused purchase or sale changed nothing, so the client keeps what it shows; one whose answer
// was lost may have gone through, so the client is shown what the backend holds now.
OnlineCareerService::DoneCallback RefreshAfter(const CareerPacketContext& context, std::string_view packet,
                                               std::string_view operation) {
  return [context, packet, operation](const ServiceResponse<void>& response) {
    // A completed purchase or sale only needs the client to be shown the new garage.
    if (!response.failed) return RefreshProfile(context, packet);
    // A refusal in the backend's own words changed nothing, so it is only logged and the client
    // keeps what it shows.
    if (!career::IsOutcomeUnknown(response)) return LogFailure(*context.logger, packet, operation, response);
    context.logger->error("[packets::career::{}] {} for '{}' has an unknown outcome: {} ({})", packet,
                          operation, context.username, ErrorName(response), response.message.value_or(""));
    // The outcome is unknown, so the client is shown what the backend holds now, whichever way the
    // call went.
    RefreshProfile(context, packet);
  };
}

// The client's own figures, wrapped as the client computes them: they are only logged.
std::uint32_t ClientNet(std::uint32_t price, std::uint32_t trade_in) {
  // Unsigned subtraction: a price of 100 with a trade-in of 150 prints 4294967246.
  return price - trade_in;
}

}  // namespace

rivo::HandlerResult HandleNotifyVehiclePurchased(
    rivo::DualConnection& connection, const Packet<packets::career::NotifyVehiclePurchased>& packet,
    const CareerArea& area) {
  constexpr std::string_view kPacket = "NotifyVehiclePurchased";
  // Begin returns no context when the career is off. The packet still counts as handled, so it is
  // dropped without any further error.
  const auto context = Begin(connection, kPacket, area);
  if (!context) return rivo::HandlerResult::Handled;
  OnlineCareerService& career = *area.career;
  context->logger->info("'{}'@{} purchased stock vehicle (stock_cid={})", context->username,
                        context->connection_id, packet.body.stock_cid);
  // The client's stock id is sent to the backend as a signed 32-bit number.
  career.PurchasePlayerVehicleAsync(context->username, static_cast<std::int32_t>(packet.body.stock_cid),
                                    RefreshAfter(*context, kPacket, "PurchasePlayerVehicleAsync"));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleNotifyVehicleSold(rivo::DualConnection& connection,
                                            const Packet<packets::career::NotifyVehicleSold>& packet,
                                            const CareerArea& area) {
  constexpr std::string_view kPacket = "NotifyVehicleSold";
  const auto context = Begin(connection, kPacket, area);
  if (!context) return rivo::HandlerResult::Handled;
  OnlineCareerService& career = *area.career;
  context->logger->info("'{}'@{} sold career vehicle (career_cid={})", context->username,
                        context->connection_id, packet.body.career_cid);
  // The same path as a purchase: a refusal is only logged, and a success or an unknown outcome
  // refreshes the profile.
  career.SellPlayerVehicleAsync(context->username, static_cast<std::int32_t>(packet.body.career_cid),
                                RefreshAfter(*context, kPacket, "SellPlayerVehicleAsync"));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleNotifyVehicleCustomizationUpdated(
    rivo::DualConnection& connection,
    const Packet<packets::career::NotifyVehicleCustomizationUpdated>& packet, const CareerArea& area) {
  constexpr std::string_view kPacket = "NotifyVehicleCustomizationUpdated";
  const auto context = Begin(connection, kPacket, area);
  if (!context) return rivo::HandlerResult::Handled;
  OnlineCareerService& career = *area.career;
  const auto& body = packet.body;
  // Both carts exist only for the log line; one visual item appears as "name->$300 ".
  std::string visual_cart;
  for (const auto& item : body.visual) {
    fmt::format_to(std::back_inserter(visual_cart), "{}->${} ", item.new_name,
                   ClientNet(item.price, item.trade_in));
  }
  std::string perf_cart;
  for (const auto& item : body.performance) {
    // The new level is printed as a signed 32-bit number.
    fmt::format_to(std::back_inserter(perf_cart), "{} {}->${} ", PerformancePartTypeName(item.type),
                   static_cast<std::int32_t>(item.new_level), ClientNet(item.price, item.trade_in));
  }
  context->logger->info(
      "'{}'@{} bought performance parts (cid={} num_perf={} num_visual={} visual_cart=[{}] perf_cart=[{}])",
      context->username, context->connection_id, body.cid, body.performance.size(), body.visual.size(),
      visual_cart, perf_cart);
  // The backend answers with the updated profile, so no separate refresh is needed. Here any
  // failure, even a plain refusal, ends the session.
  career.CustomizePlayerVehicleAsync(
      context->username, static_cast<std::int32_t>(body.cid), body.visual, body.performance,
      [context = *context, kPacket](const ServiceResponse<ProfileDetails>& response) {
        if (response.failed) return Disconnect(context, kPacket, "CustomizePlayerVehicleAsync", response);
        SendProfile(context, *response.data);
      });
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleUpdateProfilePreferences(
    rivo::DualConnection& connection, const Packet<packets::career::UpdateProfilePreferences>& packet,
    const CareerArea& area) {
  const auto context = Begin(connection, "UpdateProfilePreferences", area);
  if (!context) return rivo::HandlerResult::Handled;
  OnlineCareerService& career = *area.career;
  const auto& preferences = packet.body.preferences;
  // The general preferences are sent only when the packet carries them; music and controller
  // preferences are sent every time.
  if (preferences.preferences) {
    career.NotifyProfilePreferencesChangedAsync(context->username, *preferences.preferences);
  }
  // These calls take no callback, so a failure is never seen by this handler.
  career.NotifyMelovoxPreferencesChangedAsync(context->username, preferences.music_tracks);
  career.NotifyControllerPreferencesChangedAsync(context->username, preferences.controller_keybinds);
  context->logger->info("'{}'@{} updated online profile preferences", context->username,
                        context->connection_id);
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleNotifyPerformanceTuningUpdated(
    rivo::DualConnection& connection, const Packet<packets::career::NotifyPerformanceTuningUpdated>& packet,
    const CareerArea& area) {
  constexpr std::string_view kPacket = "NotifyPerformanceTuningUpdated";
  const auto context = Begin(connection, kPacket, area);
  if (!context) return rivo::HandlerResult::Handled;
  OnlineCareerService& career = *area.career;
  // On success nothing is sent back, because the client already shows the tuning it sent. Any
  // failure disconnects the player.
  career.UpdatePlayerPerformanceTuningAsync(
      context->username, static_cast<std::int32_t>(packet.body.cid), packet.body.tuning,
      [context = *context, kPacket](const ServiceResponse<void>& response) {
        if (response.failed) Disconnect(context, kPacket, "UpdatePlayerPerformanceTuningAsync", response);
      },
      rivo::WhileOpen(context->connection));
  return rivo::HandlerResult::Handled;
}

void RegisterCareerHandlers(rivo::HandlerSystem& handlers, const CareerArea& area) {
  using namespace packets::career;
  // All five packets are registered the same way, with kSignedInOnStrand and the same area.
  handlers.Register<NotifyVehiclePurchased, &HandleNotifyVehiclePurchased>(rivo::kSignedInOnStrand, area);
  handlers.Register<NotifyVehicleSold, &HandleNotifyVehicleSold>(rivo::kSignedInOnStrand, area);
  handlers.Register<NotifyVehicleCustomizationUpdated, &HandleNotifyVehicleCustomizationUpdated>(
      rivo::kSignedInOnStrand, area);
  handlers.Register<UpdateProfilePreferences, &HandleUpdateProfilePreferences>(rivo::kSignedInOnStrand, area);
  handlers.Register<NotifyPerformanceTuningUpdated, &HandleNotifyPerformanceTuningUpdated>(
      rivo::kSignedInOnStrand, area);
}

}  // namespace vek::server
