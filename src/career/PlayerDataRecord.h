#pragma once
// One stored item of a player's free-form career data: a document text under a data key.
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::career {

struct PlayerDataRecord {
  std::int32_t id = 0;
  std::string username;
  std::string type = "tolm.vek.UntypedAnyData";  // never set by the server
  std::string data;                              // the document as JSON text

  static constexpr std::string_view type_name = "vek::career::PlayerDataRecord";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerDataRecord;
    return quorvex::fields(field("id", &T::id), field("username", &T::username), field("type", &T::type),
                           field("data", &T::data));
  }
  friend bool operator==(const PlayerDataRecord&, const PlayerDataRecord&) = default;
};

}  // namespace vek::career
