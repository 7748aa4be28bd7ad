/*
 * Answers a signed-in player's request for the online-players report. It gathers one record per
 * other connection that carries a SignedPlayer component, then sends the player count first and
 * the records after it. The social-account notice is accepted and not answered.
 */
#include "login/HSReportRequestHandler.h"

#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "core/AddressLogBudget.h"
#include "core/NetworkService.h"
#include "core/PlayerNameStyle.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using packets::hsreport::HSReportPlayerData;

Packet<HSReportPlayerData> PlayerRecord(const rivo::DualConnection& connection,
                                        const components::SignedPlayer& player) {
  HSReportPlayerData data;
  data.username = player.Name();
  const components::PlayerVehicle vehicle = player.CurrentVehicle();
  data.car_model = vehicle.model_hash;
  data.car_tuning = vehicle.customization;
  data.name_color = NameColor(connection);
  data.name_prefixes = NamePrefixes(connection);
  // The record carries the described player's connection id, not the requester's.
  return Packet<HSReportPlayerData>(std::move(data), connection.ConnectionId());
}

}  // namespace

rivo::HandlerResult HandleHSReportRequest(rivo::DualConnection& connection,
                                          const Packet<packets::hsreport::HSReportRequest>&,
                                          const LoginArea& area) {
  const auto requester = connection.GetComponent<components::SignedPlayer>();
  area.request_lines->Log(*area.logger, spdlog::level::info, rivo::PlainAddressText(connection.PeerAddress()),
                          "'{}'@{} requests HS report", requester->Name(), connection.ConnectionId());

  std::vector<Packet<HSReportPlayerData>> records;
  for (const auto& other : area.network->Connections()) {
    // The requester gets no record of himself, but he is added back into the count below.
    if (other->ConnectionId() == connection.ConnectionId()) continue;
    // Connections that have not signed in yet have no SignedPlayer, so they are left out of both
    // the records and the count.
    if (const auto player = other->FindComponent<components::SignedPlayer>()) {
      records.push_back(PlayerRecord(*other, *player));
    }
  }
  // The count includes the requester: with two other signed-in players, records holds 2 and online
  // is 3.
  const auto online = static_cast<std::uint32_t>(records.size() + 1);
  // The count goes out before any record.
  connection.Send(Packet<packets::hsreport::HSReportOnlinePlayers>({online}, 0));
  for (const auto& record : records) connection.Send(record);
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleNotifyAccountLogin(rivo::DualConnection&,
                                             const Packet<packets::social::NotifyAccountLogin>&) {
  return rivo::HandlerResult::Handled;
}

}  // namespace vek::server
