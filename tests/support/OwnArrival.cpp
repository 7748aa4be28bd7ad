/*
 * Waits on a test client's stream for the arrival notice of its own connection.
 */
#include "support/OwnArrival.h"

#include "wire/packets/players.h"

namespace vek::test {

bool AwaitOwnArrival(testclient::TestClient& client, std::uint32_t id) {
  for (;;) {
    const auto packet = client.Receive();
    // No packet: the stream ended or timed out.
    if (!packet) return false;
    if (packet->Type() == packets::players::PlayerJoined::packet_type && packet->header.connection_id == id) {
      return true;
    }
  }
}

}  // namespace vek::test
