// What follows a career call reaches the player on the connection's strand, in turn with the
// connection's other work, never straight from a career pool thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "career/CareerCommandSteps.h"
#include "career/OnlineCareerService.h"
#include "core/NetworkService.h"
#include "support/WaitFor.h"
#include "wire/packets/chat.h"
#include "wire/packets/ui.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace career_continuation_test {

TEST(CareerContinuation, ACompletedCareerStepWaitsForTheConnectionsStrand) {
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) { AddCommandPlayer(store, "alice"); });
  });
  const auto alice = JoinAs(server, "alice");
  const auto connection = server.Services().network->GetConnectionById(alice.id);
  ASSERT_TRUE(connection);

  // The step is under way at the backend before the strand is taken (the sign-in read the data
  // before it).
  const std::size_t read_by_sign_in = CallsTo(server.Career(), "/players/alice/data/").size();
  server.Career().HoldPlayer("alice");
  alice.Type("/bl");
  ASSERT_TRUE(
      WaitFor([&] { return CallsTo(server.Career(), "/players/alice/data/").size() > read_by_sign_in; }));

  std::promise<void> open;
  std::atomic<bool> strand_taken{false};
  connection->PostToStrand([&, gate = open.get_future().share(), weak = connection->weak_from_this()] {
    strand_taken = true;
    gate.wait();
    if (const auto on = weak.lock()) {
      on->Send(Packet<packets::chat::ChatMessage>(packets::chat::ChatMessage{"strand was free again"}));
    }
  });
  ASSERT_TRUE(WaitFor([&] { return strand_taken.load(); }));

  // The step completes while the strand is taken: its continuation must wait for it.
  server.Career().ReleasePlayer("alice");
  std::atomic<bool> step_done{false};
  ASSERT_TRUE(server.Services().career->RunTask(
      "alice", [&] { step_done = true; }, career::CareerWork::Moves));
  ASSERT_TRUE(WaitFor([&] { return step_done.load(); }));
  open.set_value();

  std::vector<std::string> order;
  while (order.size() < 2) {
    const auto received = alice.client->Receive();
    ASSERT_TRUE(received) << "only " << testing::PrintToString(order);
    // The step answers with its dialog, or with its failure line; whatever else the server sends
    // meanwhile is not the step's.
    if (received->Type() == PacketType::ChatMessage) {
      const std::string line = received->Decode<packets::chat::ChatMessage>().message;
      if (line == "strand was free again") order.push_back("strand");
      if (line.rfind(" ! Failed to load Blacklist data", 0) == 0) order.push_back("step");
    } else if (received->Type() == PacketType::ShowMessageDialog &&
               std::string(received->Decode<packets::ui::ShowMessageDialog>().info.title) ==
                   "Blacklist Info") {
      order.push_back("step");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"strand", "step"}));
}

}  // namespace career_continuation_test
}  // namespace
}  // namespace vek::test
