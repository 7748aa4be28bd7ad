#pragma once
// A flood test's rounds. Each sender ends a round with the command kRoundEndedCommand, which the
// server handles after that sender's earlier packets, so the test knows a round was taken in
// without sleeping; a reader learns it from the kRoundEnded line the sender is told.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chat/CommandService.h"
#include "chat/CommandTable.h"

namespace vek::test {

inline constexpr std::string_view kRoundEndedCommand = "/round-ended";
inline constexpr std::string_view kRoundEnded = " ! round ended";

// Registers the command; rounds_ended counts the rounds handled, and must outlive the server.
void RegisterRoundEnded(server::CommandService& commands, std::atomic<int>& rounds_ended);

// How many of lines hold text.
std::size_t CountLinesWith(const std::vector<std::string>& lines, std::string_view text);

}  // namespace vek::test
