/*
 * Builds the ProfileDetails a client shows from several career calls. The core profile, career
 * vehicles, stock vehicles and markers are fetched first, and the first failure is returned at
 * once. Their data is then copied in: a vehicle whose customization block has the wrong size is
 * dropped, and a marker whose type name is not in the enum table is skipped. Preferences are
 * loaded next and never fail the profile. The progression document is read last, and its
 * current_bin replaces the backend's race_bin.
 */
#include "career/ProfileAssembly.h"

#include <optional>

#include "career/CareerProgressionExtendedData.h"
#include "career/OnlinePreferencesLoader.h"
#include "career/ProgressionDocument.h"
#include "wire/EnumTable.h"
#include "wire/Quorvex.h"
#include "wire/packets/PlayerMarkerType.h"

namespace vek::career {

namespace {

using packets::career::ProfileDetails;
using packets::career::VehicleInfo;

// A linear, exact, case-sensitive search of the enum's name table; the position found is the
// marker's wire number. With names {"None","X"}, "X" gives 1, and a name not in the table gives
// nullopt.
std::optional<std::uint32_t> MarkerIndex(const std::string& type_name) {
  const auto& names = enum_table<packets::career::PlayerMarkerType>::_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == type_name) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The stored progression, the new player's (written for next time) when there is none, or the
// read's failure.
ServiceResponse<server::CareerProgressionExtendedData> LoadProgression(ICareerService& api,
                                                                       const std::string& username) {
  const auto read = api.GetPlayerData(username, std::string(kProgressionDataKey));
  // ReadProgressionDocument throws on unreadable text, and that exception leaves this function and
  // AssembleProfileDetails unhandled.
  if (!read.failed) return ServiceResponse(ReadProgressionDocument(read.data->data));
  if (read.error != ServiceErrorType::NotFound) {
    // A failure without an error kind is reported as InternalError, and a missing message becomes
    // empty.
    return {read.error.value_or(ServiceErrorType::InternalError), read.message.value_or("")};
  }
  // Only NotFound reaches here. The answer below is the new-player progression whatever the write
  // returns.
  api.SetPlayerData(username, std::string(kProgressionDataKey),
                    WriteProgressionDocument(server::kNewPlayerProgression));
  return ServiceResponse(server::kNewPlayerProgression);
}

}  // namespace

ServiceResponse<ProfileDetails> AssembleProfileDetails(ICareerService& api, const std::string& username,
                                                       const std::vector<std::string>& stock_categories,
                                                       spdlog::logger& logger) {
  // Each of these four calls is made only if the previous one succeeded, so a failure costs no
  // further calls.
  const auto core = api.GetPlayerProfile(username, true);
  if (core.failed) return FailureAs<ProfileDetails>(core);
  const auto vehicles = api.GetCareerVehicleList(username);
  if (vehicles.failed) return FailureAs<ProfileDetails>(vehicles);
  const auto stock = api.GetStockVehicles(stock_categories);
  if (stock.failed) return FailureAs<ProfileDetails>(stock);
  const auto markers = api.GetPlayerMarkers(username);
  if (markers.failed) return FailureAs<ProfileDetails>(markers);

  ProfileDetails profile;
  profile.bounty = core.data->bounty;
  profile.cash = core.data->cash;
  // Provisional: overwritten from the progression document before the profile is returned.
  profile.race_bin = core.data->race_bin;
  profile.rap_sheet_enabled = core.data->show_rap_sheet;
  profile.rap_sheet_case_name = core.data->rap_sheet_case_name;
  // Stock cars carry no customization, so the third member stays nullopt.
  for (const auto& car : *stock.data) {
    profile.stock_cars.push_back(VehicleInfo{static_cast<std::uint32_t>(car.id), car.model, std::nullopt});
  }
  // A negative stored id wraps on the cast; -1 becomes 4294967295.
  profile.owned_cars.selected_cid = static_cast<std::uint32_t>(core.data->selected_cid);
  for (const auto& car : *vehicles.data) {
    // A block of another length cannot be a customization the client understands.
    if (car.customization.size() != quorvex::fixed_size<VehicleCustomization>()) continue;
    profile.owned_cars.cars.push_back(
        VehicleInfo{static_cast<std::uint32_t>(car.id), car.model,
                    quorvex::from_bytes<VehicleCustomization>(car.customization)});
  }
  for (const auto& marker : *markers.data) {
    // Unknown marker types are dropped silently rather than failing the profile.
    if (const auto index = MarkerIndex(marker.enum_type)) {
      profile.owned_markers.push_back({*index, static_cast<std::uint32_t>(marker.param)});
    }
  }
  profile.preferences = LoadOnlinePreferences(api, username, logger);

  // Read after everything else, so a progression failure discards the profile built so far. A new
  // player's default progression is also written at this point.
  const auto progression = LoadProgression(api, username);
  if (progression.failed) return FailureAs<ProfileDetails>(progression);
  // The stored progression's level wins over the backend's copy set earlier.
  profile.race_bin = static_cast<std::uint32_t>(progression.data->current_bin);
  return ServiceResponse(std::move(profile));
}

}  // namespace vek::career
