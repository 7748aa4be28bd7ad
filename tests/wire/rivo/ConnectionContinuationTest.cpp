// Work that ends off a connection's strand and comes back to it: it runs there, in turn with the
// connection's other work, and not at all once the connection is closing, has its end claimed or
// has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "TestPackets.h"
#include "testclient/TestClient.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace connection_continuation_test {

using testclient::TestClient;

// Bound on every wait for the strand, so a strand that never runs the work fails the test instead
// of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// The two ways a connection stops being open; Enter puts a connection into either.
enum class State { Closing, EndClaimed };

void Enter(rivo::DualConnection& connection, State state) {
  if (state == State::Closing) {
    connection.SetClosing();
  } else {
    connection.ClaimEnd();
  }
}

// Each test gets a live server-side connection: SetUp sends an Echo and looks the connection up by
// the id in the answer.
class ConnectionContinuation : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_unique<TestClient>(server_.Address(), server_.Port());
    client_->Send(Echo{0, {}});
    // Waiting for the answer ensures the server already lists the connection before it is looked
    // up.
    connection_ = server_.Connection(client_->Expect<Echo>().header.connection_id);
    ASSERT_TRUE(connection_);
  }

  // Takes the connection's strand until the returned promise is set; returns once it is taken.
  std::shared_ptr<std::promise<void>> HoldStrand() {
    // The posted task sets `taken` and then blocks on the future of `release`, so the strand stays
    // busy until the caller sets `release`.
    auto release = std::make_shared<std::promise<void>>();
    auto taken = std::make_shared<std::promise<void>>();
    connection_->PostToStrand([gate = release->get_future().share(), taken, this] {
      taken->set_value();
      gate.wait();
      // Recorded only after release, so its place in Order shows whether other work ran before or
      // after the held task.
      Record("held");
    });
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(taken->get_future().wait_for(kPatience), std::future_status::ready);
    return release;
  }

  // True once everything posted to the strand before this has run.
  bool StrandPassed() {
    auto passed = std::make_shared<std::promise<void>>();
    auto done = passed->get_future();
    // The strand runs posted work in order, so this task running means all earlier work has had
    // its turn.
    connection_->PostToStrand([passed] { passed->set_value(); });
    return done.wait_for(kPatience) == std::future_status::ready;
  }

  void Record(std::string what) {
    // Strand tasks run on the server's threads while the test thread reads Order, so both sides
    // lock.
    std::lock_guard lock(mutex_);
    order_.push_back(std::move(what));
  }
  std::vector<std::string> Order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

  TestServer server_;
  std::unique_ptr<TestClient> client_;
  std::shared_ptr<rivo::DualConnection> connection_;
  std::mutex mutex_;
  std::vector<std::string> order_;
};

TEST_F(ConnectionContinuation, WorkWaitsForTheStrandAndRunsThereOnTheSameConnection) {
  const auto release = HoldStrand();
  rivo::DualConnection* ran_on = nullptr;
  rivo::ContinueOnStrand(connection_, [&](rivo::DualConnection& on) {
    ran_on = &on;
    Record("work");
  });
  release->set_value();
  // Order must be read only after the strand has passed the queued work.
  ASSERT_TRUE(StrandPassed());
  EXPECT_EQ(Order(), (std::vector<std::string>{"held", "work"}));
  EXPECT_EQ(ran_on, connection_.get());
}

// The parameters are the state and whether it is entered before or after posting, giving four
// cases.
class ConnectionContinuationSkipped : public ConnectionContinuation,
                                      public ::testing::WithParamInterface<std::tuple<State, bool>> {};

TEST_P(ConnectionContinuationSkipped, WorkIsSkippedOnceTheConnectionIsNoLongerOpen) {
  const auto [state, after_posting] = GetParam();
  const auto release = HoldStrand();
  if (!after_posting) Enter(*connection_, state);
  rivo::ContinueOnStrand(connection_, [&](rivo::DualConnection&) { Record("work"); });
  // Entered while the work is still queued behind the held strand, so the skip shows the state is
  // checked when the work runs.
  if (after_posting) Enter(*connection_, state);
  release->set_value();
  ASSERT_TRUE(StrandPassed());
  EXPECT_EQ(Order(), (std::vector<std::string>{"held"}));
}

INSTANTIATE_TEST_SUITE_P(States, ConnectionContinuationSkipped,
                         ::testing::Combine(::testing::Values(State::Closing, State::EndClaimed),
                                            ::testing::Bool()));

TEST(ConnectionContinuationGone, WorkForAConnectionThatHasGoneIsDropped) {
  std::weak_ptr<rivo::DualConnection> gone;
  {
    const auto connection = std::make_shared<rivo::DualConnection>(7);
    // Once the block ends, the only shared_ptr is gone and `gone` has expired.
    gone = connection;
  }
  bool ran = false;
  rivo::ContinueOnStrand(gone, [&](rivo::DualConnection&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(rivo::WhileOpen(gone)());
}

TEST(ConnectionContinuationWhileOpen, HoldsOnlyWhileTheConnectionIsNeitherClosingNorEnding) {
  for (const State state : {State::Closing, State::EndClaimed}) {
    const auto connection = std::make_shared<rivo::DualConnection>(7);
    // `open` is called again after Enter, so it reports the connection's state at each call, not
    // at creation.
    const auto open = rivo::WhileOpen(connection);
    EXPECT_TRUE(open());
    Enter(*connection, state);
    EXPECT_FALSE(open()) << (state == State::Closing ? "closing" : "end claimed");
  }
}

}  // namespace connection_continuation_test
}  // namespace
}  // namespace vek::test
