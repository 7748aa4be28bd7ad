// A server that shuts down while a player still has a dialog open: the dialog's callback, and all
// it holds, goes with the server instead of being kept for an answer that can never come.
#include <gtest/gtest.h>

#include <memory>

#include "chat/DialogService.h"
#include "core/NetworkService.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace dialog_shutdown_test {

TEST(DialogShutdown, AnOpenDialogIsForgottenAndNoneIsKeptAfterwards) {
  TempFolder folder;
  auto config = WholeServerConfig(folder.path());
  config.auth.enabled = false;
  auto server = std::make_unique<WholeServer>(folder.path(), config, "the dialog server");
  const auto client = server->Connect();
  const auto id = testclient::SignIn(*client, "alice").id;
  const auto connection = server->Services().network->GetConnectionById(id);
  ASSERT_TRUE(connection);
  const std::shared_ptr<server::DialogService> dialogs = server->Services().dialogs;
  // What an open dialog's callback holds (a service, a connection) must not outlive the server.
  std::weak_ptr<int> watched;
  {
    const auto held = std::make_shared<int>(0);
    watched = held;
    dialogs->ShowMessageDialog(*connection, "Title", "Text", {"OK"},
                               [held](rivo::DualConnection&, std::uint32_t) {});
  }
  ASSERT_EQ(dialogs->PendingCount(), 1u);

  server.reset();
  EXPECT_EQ(dialogs->PendingCount(), 0u);
  EXPECT_TRUE(watched.expired());
  // Work that finishes late still shows dialogs: none is kept.
  dialogs->ShowMessageDialog(*connection, "Late", "Text", {"OK"},
                             [](rivo::DualConnection&, std::uint32_t) {});
  EXPECT_EQ(dialogs->PendingCount(), 0u);
}

}  // namespace dialog_shutdown_test
}  // namespace
}  // namespace vek::test
