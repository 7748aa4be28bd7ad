/*
 * Splits one receiver's relay entries into MultisyncBroadcast packets, numbering them from a
 * counter the caller keeps between calls.
 */
#include "wire/packets/sync.h"

#include <algorithm>

namespace vek::packets::sync {

std::vector<MultisyncBroadcast> BuildMultisyncBroadcast(std::span<const MultisyncEntry> entries,
                                                        std::uint64_t& order_counter) {
  std::vector<MultisyncBroadcast> packets;
  // Ceiling division: 23 entries give 3 packets holding 10, 10 and 3.
  packets.reserve((entries.size() + kMaxMultisyncEntries - 1) / kMaxMultisyncEntries);
  for (std::size_t start = 0; start < entries.size(); start += kMaxMultisyncEntries) {
    const std::size_t count = std::min(kMaxMultisyncEntries, entries.size() - start);
    MultisyncBroadcast& packet = packets.emplace_back();
    // Pre-increment: a counter at 7 numbers three packets 8, 9 and 10 and is left at 10.
    packet.order = ++order_counter;
    packet.players.assign(entries.begin() + static_cast<std::ptrdiff_t>(start),
                          entries.begin() + static_cast<std::ptrdiff_t>(start + count));
  }
  return packets;
}

}  // namespace vek::packets::sync
