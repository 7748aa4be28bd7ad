#pragma once
// One speed trap of the open world, as the server keeps it.
#include <cstdint>
#include <string>
#include <vector>

namespace vek::server {

struct SpeedtrapTrigger {
  std::string name;  // empty for every built-in trap; never sent
  std::uint8_t flag = 0;
  float x = 0;
  float y = 0;
  float z = 0;
  float radius = 0;  // never sent
};

// The trap's id in the record table: a sum of its scaled values in 32-bit float arithmetic,
// truncated. Records are filed under it, so the rounding of every step is part of the value.
std::uint32_t SpeedtrapId(const SpeedtrapTrigger& trigger);

// The 50 traps of the world, in the order clients number them.
std::vector<SpeedtrapTrigger> BuiltinSpeedtraps();

}  // namespace vek::server
