// Dialogs shown to real loopback clients and answered by them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/ChatHandlers.h"
#include "chat/DialogService.h"
#include "core/Clock.h"
#include "core/NetworkService.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/NetworkTransport.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/ui.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace dialog_service_test {

using packets::ui::DialogResponse;
using packets::ui::ListSelectItem;
using packets::ui::ShowListDialog;
using packets::ui::ShowMessageDialog;
using packets::ui::ShowTextInputDialog;
using testclient::TestClient;
using testclient::TestServer;

// What a callback was handed, in the order answers arrived.
struct Answers {
  // Callbacks may run on a different thread from the test, so every access to seen holds the
  // mutex.
  void Add(std::string answer) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(answer));
  }
  // Returns a copy, so callers can read it while callbacks keep adding.
  std::vector<std::string> Seen() const {
    std::lock_guard lock(mutex);
    return seen;
  }
  // Returns false if n answers never arrive within WaitUntil's limit.
  bool WaitFor(std::size_t n) const {
    return TestServer::WaitUntil([&] { return Seen().size() >= n; });
  }
  mutable std::mutex mutex;
  std::vector<std::string> seen;
};

// These three helpers rebuild the service's warning lines exactly; the tests match the whole line,
// so any wording change in DialogService must be made here too.
std::string InvalidLine(std::uint32_t client, std::uint32_t id) {
  return "[warning] [DialogService::ProcessDialogResponse] Client '" + std::to_string(client) +
         "' responded to an invalid dialog! (id=" + std::to_string(id) + ")";
}

std::string NotOwnLine(std::uint32_t client, std::uint32_t id) {
  return "[warning] [DialogService::ProcessDialogResponse] Client '" + std::to_string(client) +
         "' responded to a dialog they don't own! (id=" + std::to_string(id) + ")";
}

std::string RefusedLine(std::uint32_t client, std::uint32_t id, std::uint32_t button, std::uint32_t list) {
  return "[warning] [DialogService::ProcessDialogResponse] Client '" + std::to_string(client) +
         "' answered dialog " + std::to_string(id) + " with button " + std::to_string(button) +
         " and list index " + std::to_string(list) + ", outside what it showed; ignored";
}

// Builds a client answer; the input text defaults to empty and the list index to 0.
DialogResponse Answer(std::uint32_t id, std::uint32_t button, std::string input = "",
                      std::uint32_t list = 0) {
  return DialogResponse{id, button, quorvex::counted_string(input), list};
}

class Dialogs : public ::testing::Test {
 protected:
  // Registering the service as an end listener is what drops a connection's pending dialog when
  // that connection ends.
  Dialogs() { network_->AddEndListener(dialogs_); }

  // A client and its connection on the server.
  struct Player {
    std::unique_ptr<TestClient> client;
    std::shared_ptr<rivo::DualConnection> connection;
    std::uint32_t Id() const { return connection->ConnectionId(); }
  };

  // Connects one client at a time and takes the newest server connection as its own. This relies
  // on Connections() listing connections in accept order.
  Player Connect() {
    const std::size_t before = accepted_;
    Player player{std::make_unique<TestClient>(server_.Address(), server_.Port()), nullptr};
    // Waits for the count to pass the number already accepted, so that a connection accepted
    // earlier is not mistaken for this one.
    EXPECT_TRUE(TestServer::WaitUntil([&] { return network_->CountConnections() > before; }));
    ++accepted_;
    player.connection = network_->Connections().back();
    return player;
  }

  bool WaitLog(const std::string& line) const {
    return TestServer::WaitUntil([&] { return log_.Contains(line); });
  }

  LogCapture log_;
  std::shared_ptr<server::NetworkService> network_ = std::make_shared<server::NetworkService>();
  std::shared_ptr<server::DialogService> dialogs_ =
      std::make_shared<server::DialogService>(log_.Logger(), server::SystemClock::Shared());
  std::size_t accepted_ = 0;
  // server_ is declared last, so network_ and dialogs_ already exist when this lambda runs. The
  // lambda wires the dialog service into the chat handlers, and the server uses the resulting
  // handler set.
  TestServer server_{[this] {
    auto handlers = std::make_shared<rivo::HandlerSystem>();
    server::ChatArea area;
    area.dialogs = dialogs_;
    server::RegisterChatHandlers(*handlers, area);
    return NetworkTransportOptions(network_, handlers);
  }()};
};

TEST_F(Dialogs, IdsCountFromOneAcrossPlayersAndEachKindArrivesWhole) {
  Player a = Connect();
  Player b = Connect();

  dialogs_->ShowMessageDialog(*a.connection, "Hello", "Welcome aboard", {"OK", "Later"});
  const auto message = a.client->Expect<ShowMessageDialog>();
  // The header's connection id is 0 on these server-to-client packets.
  EXPECT_EQ(message.header.connection_id, 0u);
  // Ids come from one counter shared by all players: a gets 1, b gets 2, and a's three text inputs
  // then get 3, 4 and 5.
  EXPECT_EQ(message.body.info.id, 1u);
  EXPECT_EQ(message.body.info.title, "Hello");
  EXPECT_EQ(message.body.info.description, "Welcome aboard");
  EXPECT_EQ(message.body.info.buttons, (std::vector<quorvex::counted_string>{"OK", "Later"}));

  const std::vector<ListSelectItem> items{{"Red", "r1"}, {"Blue", "b2"}};
  dialogs_->ShowListDialog(*b.connection, "Colour", "Pick one", items, {"Take"},
                           [](rivo::DualConnection&, std::uint32_t, std::uint32_t, const std::string&) {});
  const auto list = b.client->Expect<ShowListDialog>();
  EXPECT_EQ(list.body.info.id, 2u);
  EXPECT_EQ(list.body.items, items);

  // The input kind asks for a hidden entry only when it is 1.
  struct Case {
    std::uint32_t kind;
    bool is_password;
  };
  std::uint32_t expected_id = 3;
  // Kinds 0 and 2 both give a visible entry; only kind 1 sets is_password.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
    dialogs_->ShowTextInputDialog(*a.connection, "Name", "Type it", c.kind, {"OK"},
                                  [](rivo::DualConnection&, std::uint32_t, const std::string&) {});
    const auto input = a.client->Expect<ShowTextInputDialog>();
    EXPECT_EQ(input.body.info.id, expected_id++) << "kind " << c.kind;
    EXPECT_EQ(input.body.is_password, c.is_password) << "kind " << c.kind;
  }
  // One pending dialog per player.
  EXPECT_EQ(dialogs_->PendingCount(), 2u);
}

TEST_F(Dialogs, OnlyTheLatestDialogOfAPlayerIsAnsweredAndOnlyOnce) {
  Player a = Connect();
  Answers answers;
  const auto record = [&answers](const char* which) {
    return [&answers, which](rivo::DualConnection& on, std::uint32_t button, const std::string& input) {
      answers.Add(std::string(which) + " from " + std::to_string(on.ConnectionId()) + ": " +
                  std::to_string(button) + " " + input);
    };
  };
  // The second dialog replaces the first, so the first one's callback is never called.
  dialogs_->ShowTextInputDialog(*a.connection, "First", "", 0, {"OK"}, record("first"));
  dialogs_->ShowTextInputDialog(*a.connection, "Second", "", 0, {"OK", "Cancel"}, record("second"));
  const std::uint32_t first = a.client->Expect<ShowTextInputDialog>().body.info.id;
  const std::uint32_t second = a.client->Expect<ShowTextInputDialog>().body.info.id;

  // An answer to a replaced dialog is logged as invalid.
  a.client->Send(Answer(first, 0, "late"));
  ASSERT_TRUE(WaitLog(InvalidLine(a.Id(), first)));
  a.client->Send(Answer(second, 1, "typed text"));
  ASSERT_TRUE(answers.WaitFor(1));
  // An answered dialog is removed, so a second answer to it is also invalid.
  a.client->Send(Answer(second, 1, "again"));
  ASSERT_TRUE(WaitLog(InvalidLine(a.Id(), second)));

  EXPECT_EQ(answers.Seen(),
            std::vector<std::string>{"second from " + std::to_string(a.Id()) + ": 1 typed text"});
  EXPECT_EQ(dialogs_->PendingCount(), 0u);
}

TEST_F(Dialogs, AnAnswerFromAnotherConnectionIsIgnoredAndTheOwnerCanStillAnswer) {
  Player owner = Connect();
  Player other = Connect();
  Answers answers;
  dialogs_->ShowMessageDialog(*owner.connection, "Yours", "", {"A", "B"},
                              [&answers](rivo::DualConnection& on, std::uint32_t button) {
                                answers.Add(std::to_string(on.ConnectionId()) + ":" + std::to_string(button));
                              });
  const std::uint32_t id = owner.client->Expect<ShowMessageDialog>().body.info.id;

  // An answer from a non-owner is logged and leaves the dialog pending for its owner.
  other.client->Send(Answer(id, 0));
  ASSERT_TRUE(WaitLog(NotOwnLine(other.Id(), id)));
  owner.client->Send(Answer(id, 1));
  ASSERT_TRUE(answers.WaitFor(1));
  EXPECT_EQ(answers.Seen(), std::vector<std::string>{std::to_string(owner.Id()) + ":1"});
}

TEST_F(Dialogs, AnAnswerOutsideWhatTheDialogShowedIsRefused) {
  Player a = Connect();
  struct Case {
    const char* name;
    std::size_t buttons;
    std::size_t items;  // 0: a message dialog
    std::uint32_t button;
    std::uint32_t list;
    bool accepted;
  };
  // A button index is accepted only when it is below the button count. With no buttons, only index
  // 0 (the client closing the dialog) is accepted. A list index is checked only on list dialogs,
  // where it must be below the item count.
  const Case cases[] = {
      {"last button", 2, 0, 1, 0, true},
      {"button past the last", 2, 0, 2, 0, false},
      {"largest button index", 2, 0, 0xFFFFFFFFu, 0, false},
      {"no buttons, the client's own close", 0, 0, 0, 0, true},
      {"no buttons, a button beyond it", 0, 0, 1, 0, false},
      {"message dialog ignores the list index", 1, 0, 0, 9, true},
      {"last list entry", 1, 3, 0, 2, true},
      {"list entry past the last", 1, 3, 0, 3, false},
      {"list with a button past the last", 1, 3, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    const std::vector<std::string> buttons(c.buttons, "button");
    if (c.items == 0) {
      dialogs_->ShowMessageDialog(
          *a.connection, "Message", "", buttons,
          [&answers](rivo::DualConnection&, std::uint32_t button) { answers.Add(std::to_string(button)); });
    } else {
      const std::vector<ListSelectItem> items(c.items, ListSelectItem{"entry", "e"});
      dialogs_->ShowListDialog(
          *a.connection, "List", "", items, buttons,
          [&answers](rivo::DualConnection&, std::uint32_t button, std::uint32_t list, const std::string&) {
            answers.Add(std::to_string(button) + "/" + std::to_string(list));
          });
    }
    // Either kind of dialog can arrive here. The id is read through the message-dialog layout for
    // both.
    const auto shown = a.client->Receive();
    ASSERT_TRUE(shown);
    const std::uint32_t id = quorvex::from_bytes<ShowMessageDialog>(shown->body).info.id;

    a.client->Send(Answer(id, c.button, "", c.list));
    if (c.accepted) {
      ASSERT_TRUE(answers.WaitFor(1));
      // A message callback records "button", and a list callback records "button/list", e.g.
      // "0/2".
      EXPECT_EQ(answers.Seen().front(), c.items == 0
                                            ? std::to_string(c.button)
                                            : std::to_string(c.button) + "/" + std::to_string(c.list));
      EXPECT_EQ(dialogs_->PendingCount(), 0u);
    } else {
      ASSERT_TRUE(WaitLog(RefusedLine(a.Id(), id, c.button, c.list)));
      EXPECT_TRUE(answers.Seen().empty());
      // The dialog still waits for an answer it showed.
      a.client->Send(Answer(id, 0, "", 0));
      ASSERT_TRUE(answers.WaitFor(1));
    }
  }
}

TEST_F(Dialogs, ACallbackMayShowTheNextDialogOrEndTheConnection) {
  Player a = Connect();
  Answers answers;
  // A callback can call back into the service to show another dialog. The new dialog gets a new id
  // and becomes the pending one.
  dialogs_->ShowMessageDialog(
      *a.connection, "Step 1", "", {"Next"}, [&](rivo::DualConnection& on, std::uint32_t) {
        answers.Add("step 1");
        dialogs_->ShowMessageDialog(on, "Step 2", "", {"Leave"},
                                    [&](rivo::DualConnection& again, std::uint32_t) {
                                      answers.Add("step 2");
                                      // Ending the connection from inside a callback must leave
                                      // nothing pending.
                                      network_->EndConnection(again, "Left from a dialog");
                                    });
      });
  a.client->Send(Answer(a.client->Expect<ShowMessageDialog>().body.info.id, 0));
  const auto next = a.client->Expect<ShowMessageDialog>();
  EXPECT_EQ(next.body.info.title, "Step 2");
  a.client->Send(Answer(next.body.info.id, 0));
  EXPECT_TRUE(a.client->WaitClosed());
  EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"step 1", "step 2"}));
  EXPECT_EQ(dialogs_->PendingCount(), 0u);
}

TEST_F(Dialogs, AConnectionThatEndsLeavesNoDialogBehind) {
  Player leaving = Connect();
  Player staying = Connect();
  bool called = false;
  dialogs_->ShowMessageDialog(*leaving.connection, "Bye", "", {"OK"},
                              [&called](rivo::DualConnection&, std::uint32_t) { called = true; });
  dialogs_->ShowMessageDialog(*staying.connection, "Stay", "", {"OK"});
  ASSERT_EQ(dialogs_->PendingCount(), 2u);

  // The end listener removes only the leaving player's dialog, and its callback is not called.
  ASSERT_TRUE(network_->EndConnection(*leaving.connection, "Closed"));
  EXPECT_EQ(dialogs_->PendingCount(), 1u);
  // A dialog shown after the end (a late asynchronous completion) is not kept either.
  dialogs_->ShowMessageDialog(*leaving.connection, "Too late", "", {"OK"});
  EXPECT_EQ(dialogs_->PendingCount(), 1u);
  EXPECT_FALSE(called);

  // Ids go on from the last one shown, the forgotten ones included.
  dialogs_->ShowMessageDialog(*staying.connection, "Again", "", {"OK"});
  // Ids were 1 for leaving, 2 and 4 for staying, and 3 for the dialog shown too late, which was
  // never kept.
  EXPECT_EQ(staying.client->Expect<ShowMessageDialog>().body.info.id, 2u);
  EXPECT_EQ(staying.client->Expect<ShowMessageDialog>().body.info.id, 4u);
}

}  // namespace dialog_service_test
}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {
namespace dialog_service_test {

// Answers to dialogs never shown can come as fast as a client sends them: the log gets a budget
// of lines a second, and the next line written counts what was held back.
TEST(DialogLogBudget, RefusedAnswersAreLoggedWithinABudget) {
  // A manual clock keeps every answer in the same second until it is advanced.
  LogCapture log;
  auto clock = std::make_shared<ManualClock>(0);
  server::DialogService dialogs(log.Logger(), clock);
  // A connection built directly, with no network behind it, is enough to call
  // ProcessDialogResponse.
  rivo::DualConnection connection(7);
  constexpr int kAnswers = 1000;
  // Ids 1000 to 1999 were never shown, so each answer is refused as invalid. Only the budget's
  // worth of those refusals are logged.
  for (int i = 0; i < kAnswers; ++i) dialogs.ProcessDialogResponse(connection, Answer(1000 + i, 0));
  const auto refused_lines = [&] {
    std::size_t count = 0;
    for (const std::string& line : log.Lines()) {
      if (line.find("responded to an invalid dialog") != std::string::npos) ++count;
    }
    return count;
  };
  EXPECT_EQ(refused_lines(), server::kRefusedDialogAnswerLogsPerSecond);

  // Advancing the clock starts a new second with a fresh budget.
  clock->Advance(std::chrono::seconds(1));
  dialogs.ProcessDialogResponse(connection, Answer(5000, 0));
  EXPECT_EQ(refused_lines(), server::kRefusedDialogAnswerLogsPerSecond + 1);
  // The first line of the new second carries the count held back, kAnswers minus the budget; for
  // example, a budget of 10 would show 990.
  EXPECT_TRUE(log.Contains(InvalidLine(7, 5000) + " (" +
                           std::to_string(kAnswers - server::kRefusedDialogAnswerLogsPerSecond) +
                           " similar lines held back)"));
}

}  // namespace dialog_service_test
}  // namespace
}  // namespace vek::test
