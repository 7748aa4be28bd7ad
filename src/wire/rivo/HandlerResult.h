#pragma once
#include <cstdint>

namespace rivo {

// What a packet handler reports: handled (or ignored), or mishandled, which drops the client.
enum class HandlerResult : std::uint32_t {
  Handled = 0,
  Mishandled = 1,
};

}  // namespace rivo
