#pragma once
// A player's core career profile as the career backend keeps it.
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::career {

struct PlayerCoreProfileData {
  std::int32_t id = 0;  // the player's id at the backend
  std::string username;
  std::uint32_t cash = 0;  // in-game money, whole dollars
  std::uint32_t bounty = 0;
  std::uint32_t race_bin = 0;  // the backend's own copy; the progression document's level wins
  bool show_rap_sheet = false;
  std::string rap_sheet_case_name;
  float premium_total_spent_usd = 0.0f;
  std::uint32_t premium_balance = 0;  // "Coins"
  std::int32_t selected_cid = 0;

  static constexpr std::string_view type_name = "vek::career::PlayerCoreProfileData";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerCoreProfileData;
    return quorvex::fields(
        field("id", &T::id), field("username", &T::username), field("cash", &T::cash),
        field("bounty", &T::bounty), field("race_bin", &T::race_bin),
        field("show_rap_sheet", &T::show_rap_sheet), field("rap_sheet_case_name", &T::rap_sheet_case_name),
        field("premium_total_spent_usd", &T::premium_total_spent_usd),
        field("premium_balance", &T::premium_balance), field("selected_cid", &T::selected_cid));
  }
  friend bool operator==(const PlayerCoreProfileData&, const PlayerCoreProfileData&) = default;
};

}  // namespace vek::career
