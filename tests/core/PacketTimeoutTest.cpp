// The packet time-outs of the in-process server (purgatory on, 5-second time-out): silence is
// dropped after more than one and within about two time-outs; TCP traffic keeps a connection,
// UDP keep-alives do not, and an exempt connection stays.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/InProcessServer.h"
#include "core/LoopbackClient.h"
#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {

class PacketTimeout : public InProcessTest {};

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The configured time-out, and the latest a silent connection may last: two time-outs and a
// generous margin for the pass and the delivery of the close.
constexpr seconds kTimeout{5};
constexpr seconds kLatestDrop{12};

void SendUnhandledFrame(testclient::TestClient& client) {
  PacketHeader header;
  header.type = static_cast<std::uint32_t>(kUnhandledType);
  quorvex::write_stream packet;
  packet.write(header);
  client.SendFrame(packet.take());
}

// Sends over the time until `until`, every `period`, then checks the connection still answers.
template <class Send>
void KeepSending(Send&& send, Clock::time_point until, Clock::duration period) {
  while (Clock::now() < until) {
    send();
    std::this_thread::sleep_for(std::min<Clock::duration>(period, until - Clock::now()));
  }
}

TEST_F(PacketTimeout, ASilentPlayerIsDroppedWithTimedOut) {
  LoopbackClient player(Server(), /*exempt=*/false);
  player.tcp.SetTimeout(seconds(30));
  const auto last_packet = Clock::now();
  player.SignIn("silent_one");

  EXPECT_EQ(player.tcp.Expect<packets::core::NotifyDisconnect>().body.reason, "Timed out");
  ASSERT_TRUE(player.tcp.WaitClosed());
  const auto silence = Clock::now() - last_packet;
  EXPECT_GT(silence, kTimeout);
  EXPECT_LT(silence, kLatestDrop);
  EXPECT_NE(Server().Log().find("[info] Disconnected player 'silent_one': Timed out"),
            std::string::npos);
}

TEST_F(PacketTimeout, AnyTcpFrameEveryFourSecondsKeepsTheConnection) {
  LoopbackClient client(Server(), /*exempt=*/false);
  KeepSending([&] { SendUnhandledFrame(client.tcp); }, Clock::now() + 3 * kTimeout, seconds(4));
  client.tcp.Send(Hello{0});
  EXPECT_EQ(client.tcp.Expect<Welcome>().body.connection_id, client.id);
}

TEST_F(PacketTimeout, UdpKeepAlivesAloneDoNotKeepTheConnection) {
  const auto last_tcp = Clock::now();  // the Hello is the client's last TCP packet
  LoopbackClient client(Server(), /*exempt=*/false);
  client.tcp.SetTimeout(seconds(1));
  bool closed = false;
  while (!closed && Clock::now() - last_tcp < 2 * kLatestDrop) {
    client.tcp.SendDatagram(Packet<packets::core::KeepAliveTick>({}, client.id));
    // Waits up to the client's time-out of one second for the end of the stream.
    closed = client.tcp.WaitClosed();
  }
  ASSERT_TRUE(closed);
  const auto silence = Clock::now() - last_tcp;
  EXPECT_GT(silence, kTimeout);
  EXPECT_LT(silence, kLatestDrop + seconds(1));
}

TEST_F(PacketTimeout, AnExemptConnectionStaysHoweverLongItIsSilent) {
  LoopbackClient client(Server(), /*exempt=*/true);
  std::this_thread::sleep_for(3 * kTimeout);
  client.tcp.Send(Hello{1});
  EXPECT_EQ(client.tcp.Expect<Welcome>().body.connection_id, client.id);
}

}  // namespace
}  // namespace vek::test
