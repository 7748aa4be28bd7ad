#pragma once
// Every bound of the chat folder in one place. The chat relay's own budget is the core's relay
// budget (core/CoreLimits.h); what is left here is what the dialogs let a client write to the log.
#include <cstddef>

namespace vek::server {

// Dialog answers refused as not asked for: enough lines a second to see who sends them; a flood of
// them costs a line of counts a second.
inline constexpr std::size_t kRefusedDialogAnswerLogsPerSecond = 10;

}  // namespace vek::server
