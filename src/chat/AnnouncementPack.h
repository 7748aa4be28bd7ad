#pragma once
// One announcement pack file: the texts of join or game announcements, in file order.
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"

namespace vek::server {

struct AnnouncementPack {
  std::vector<std::string> announcements;

  static constexpr std::string_view type_name = "vek::server::AnnouncementPack";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("announcements", &AnnouncementPack::announcements));
  }
};

}  // namespace vek::server
