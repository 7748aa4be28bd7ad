#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "core/BanRecord.h"

namespace vek::server::components {

// The player's active chat mutes; chat is refused while there is one. Replaced as a whole, never
// changed in place, so a reader's copy stays whole.
class ChatMuteStateComponent {
 public:
  static constexpr std::string_view component_name = "class vek::server::components::ChatMuteStateComponent";

  ChatMuteStateComponent() = default;
  explicit ChatMuteStateComponent(std::vector<BanRecord> active_mutes) : mutes(std::move(active_mutes)) {}

  std::vector<BanRecord> mutes;
};

}  // namespace vek::server::components
