#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct CareerConfig {
  bool enabled = false;
  std::string hostname{kLoopbackHost};
  std::int32_t port = 1991;
  std::string apiToken;
  // The page where players buy coins, behind a button of the item shop; empty leaves it out.
  std::string coinPurchasePage{};
  // Where the new player's greeting links to: the community's chat and the supporters' page;
  // empty leaves that button out.
  std::string communityPage{};
  std::string supporterPage{};

  bool operator==(const CareerConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::CareerConfig";
  static constexpr auto fields() {
    using C = CareerConfig;
    return quorvex::fields(quorvex::field("enabled", &C::enabled), quorvex::field("hostname", &C::hostname),
                           quorvex::field("port", &C::port), quorvex::field("apiToken", &C::apiToken),
                           quorvex::field("coinPurchasePage", &C::coinPurchasePage),
                           quorvex::field("communityPage", &C::communityPage),
                           quorvex::field("supporterPage", &C::supporterPage));
  }
};

}  // namespace vek::server
