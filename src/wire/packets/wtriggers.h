#pragma once
// The built-in world triggers sent to a client on request.
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"

namespace vek::packets::wtriggers {

// The header alone; nothing after it is read.
struct WorldTriggersRequest {
  static constexpr vek::PacketType packet_type = vek::PacketType::WorldTriggersRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::wtriggers::WorldTriggersRequest";
  static constexpr auto fields() { return quorvex::fields(); }
};

// One trigger as a client sees it: its name and radius are not sent.
struct WorldTriggerEntry {
  std::uint32_t flag = 0;  // the trigger's one-byte flag, widened
  float x = 0;
  float y = 0;
  float z = 0;
  float fixed_one = 1.0f;  // always 1.0, whatever the trigger's radius; its meaning is the client's

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::packets::wtriggers::WorldTriggerEntry";
  static constexpr auto fields() {
    using quorvex::field;
    using T = WorldTriggerEntry;
    return quorvex::fields(field("flag", &T::flag), field("x", &T::x), field("y", &T::y), field("z", &T::z),
                           field("fixed_one", &T::fixed_one));
  }
  friend bool operator==(const WorldTriggerEntry&, const WorldTriggerEntry&) = default;
};
static_assert(quorvex::fixed_size<WorldTriggerEntry>() == 20);

constexpr WorldTriggerEntry MakeWorldTriggerEntry(std::uint8_t flag, const lm::Vec3& position) {
  WorldTriggerEntry e;
  e.flag = flag;
  e.x = position.x;
  e.y = position.y;
  e.z = position.z;
  e.fixed_one = 1.0f;
  return e;
}

struct WorldTriggersResponse {
  std::vector<WorldTriggerEntry> triggers;  // in the trigger table's order

  static constexpr vek::PacketType packet_type = vek::PacketType::WorldTriggersResponse;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::wtriggers::WorldTriggersResponse";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("triggers", &WorldTriggersResponse::triggers));
  }
  friend bool operator==(const WorldTriggersResponse&, const WorldTriggersResponse&) = default;
};

}  // namespace vek::packets::wtriggers
