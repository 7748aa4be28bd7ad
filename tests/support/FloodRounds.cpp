/*
 * Registers a chat command anyone can run, which replies with the round-ended text and counts each
 * run, and counts lines containing a given text.
 */
#include "support/FloodRounds.h"

#include <algorithm>

#include "chat/ChatService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

// rounds_ended is captured by reference, so it must outlive the command service's use of the
// command; the name is kRoundEndedCommand without its first character.
void RegisterRoundEnded(server::CommandService& commands, std::atomic<int>& rounds_ended) {
  commands.Register(
      {server::CommandRow<>(std::string(kRoundEndedCommand.substr(1)), server::kEveryone,
                            rivo::RunsOn::Strand, {}, [&rounds_ended](rivo::DualConnection& from) {
                              // The reply is sent before the count rises.
                              server::ChatService::SendChatMessage(from, 0, std::string(kRoundEnded));
                              rounds_ended.fetch_add(1);
                            })});
}

// Matches text anywhere in a line; an empty text matches every line.
std::size_t CountLinesWith(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

}  // namespace vek::test
