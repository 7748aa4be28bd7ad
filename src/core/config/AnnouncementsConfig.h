#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct AnnouncementsConfig {
  std::string broadcastPrefix = "[SERVER]";
  StringList joinAnnouncementPacks;
  StringList gameAnnouncementPacks;
  std::int32_t gameAnnouncementIntervalSeconds = 60;

  bool operator==(const AnnouncementsConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::AnnouncementsConfig";
  static constexpr auto fields() {
    using C = AnnouncementsConfig;
    return quorvex::fields(
        quorvex::field("broadcastPrefix", &C::broadcastPrefix),
        quorvex::field("joinAnnouncementPacks", &C::joinAnnouncementPacks),
        quorvex::field("gameAnnouncementPacks", &C::gameAnnouncementPacks),
        quorvex::field("gameAnnouncementIntervalSeconds", &C::gameAnnouncementIntervalSeconds));
  }
};

}  // namespace vek::server
