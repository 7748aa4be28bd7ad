// The chat services of a whole server tell time by the server's own clock: a test that moves that
// clock on moves their budgets on with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "chat/DialogService.h"
#include "core/Clock.h"
#include "core/CoreServerConfig.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WholeServer.h"
#include "wire/packets/ui.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace server_clock_test {

// A wall time in 2026, in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
// Answers beyond the budget of one second, held back and counted in the next line.
constexpr std::size_t kHeldBack = 5;

TEST(ServerClock, TheRefusedDialogAnswerBudgetOpensWhenTheServersClockMovesOn) {
  TempFolder folder;
  server::CoreServerConfig config = WholeServerConfig(folder.path());
  config.auth.enabled = false;
  const auto clock = std::make_shared<ManualClock>(kStart);
  WholeServerOptions options;
  options.clock = clock;
  WholeServer server(folder.path(), config, "the dialog clock server", std::move(options));

  // Answers to dialogs nobody was shown, from a connection of its own.
  rivo::DualConnection connection(7);
  server::DialogService& dialogs = *server.Services().dialogs;
  const auto answer = [&](std::uint32_t id) {
    dialogs.ProcessDialogResponse(connection,
                                  packets::ui::DialogResponse{id, 0, quorvex::counted_string(""), 0});
  };
  for (std::uint32_t i = 0; i < server::kRefusedDialogAnswerLogsPerSecond + kHeldBack; ++i) answer(1000 + i);

  clock->Advance(std::chrono::seconds(1));
  answer(5000);
  EXPECT_TRUE(server.WaitForLogLine("responded to an invalid dialog! (id=5000) (" +
                                    std::to_string(kHeldBack) + " similar lines held back)"));
}

}  // namespace server_clock_test
}  // namespace
}  // namespace vek::test
