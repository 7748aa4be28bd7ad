#include "racing/RaceFinishCareer.h"

#include "career/OnlineCareerService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// The award and race-count operations of the career service are not there yet; until they are,
// no career counts as active and a finish pays nothing it could not report.
constexpr bool kCareerRaceOperationsAvailable = false;

bool CareerActive(rivo::DualConnection& connection, std::int32_t reward) {
  const auto career = connection.FindComponent<OnlineCareerService>();
  return kCareerRaceOperationsAvailable && career != nullptr && career->IsEnabled() && reward >= 1;
}

}  // namespace

std::string StartFinishCareer(rivo::DualConnection& connection, const std::string& /*username*/,
                              std::int64_t /*place*/, std::int32_t reward, std::size_t /*lobby_players*/,
                              std::string_view extra_text) {
  if (!CareerActive(connection, reward)) return std::string(extra_text);
  return std::string(extra_text);
}

}  // namespace vek::server
