#pragma once
// Steps of the career command tests: players who sign in to a CareerServer, type commands, and
// read and answer the dialogs and chat lines the server sends them.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "career/CareerServer.h"
#include "career/ProgressionDocument.h"
#include "core/NetworkService.h"
#include "core/components/RCONComponent.h"
#include "testclient/SignIn.h"
#include "wire/packets/career.h"
#include "wire/packets/chat.h"
#include "wire/packets/ui.h"

namespace vek::test {

struct CommandPlayer {
  std::unique_ptr<testclient::TestClient> client;
  std::uint32_t id = 0;

  void Type(const std::string& line) const { client->Send(packets::chat::ChatMessage{line}); }
  void Answer(std::uint32_t dialog, std::uint32_t button, const std::string& input = "",
              std::uint32_t list_index = 0) const {
    client->Send(packets::ui::DialogResponse{dialog, button, input, list_index});
  }
};

// A store player who has dismissed the greeting: the sign-in shows the blacklist status instead.
inline FakeCareerPlayer& AddCommandPlayer(FakeCareerStore& store, const std::string& name) {
  auto& player = store.AddPlayer(name);
  player.data[std::string(career::kWelcomeMessageSkippedDataKey)] = "1";
  return player;
}

// Whether this is the last thing the career sign-in shows: the greeting of a new player, or the
// blacklist status of one who has dismissed it (its dialog, or the line saying why it failed).
inline bool EndsCareerSignIn(const testclient::ReceivedPacket& received) {
  if (received.Type() == PacketType::ShowMessageDialog) {
    const std::string title(received.Decode<packets::ui::ShowMessageDialog>().info.title);
    return title == "New Player" || title == "Blacklist Info";
  }
  if (received.Type() != PacketType::ChatMessage) return false;
  const std::string line = received.Decode<packets::chat::ChatMessage>().message;
  return line.rfind(" ! Failed to load Blacklist data", 0) == 0 ||
         line.rfind("Caught exception while executing this command", 0) == 0;
}

// Waits for the sign-in's profile and what the sign-in shows after it. That comes through the
// player's career queue, so it may arrive after whatever a test does next and be taken for the
// answer to that; the sign-in is over only once it is in.
inline void AwaitCareerSignIn(testclient::TestClient& client) {
  AwaitPacket<packets::career::ProfileDetails>(client);
  while (const auto received = client.Receive()) {
    if (EndsCareerSignIn(*received)) return;
  }
  throw std::runtime_error("the career sign-in showed neither the greeting nor the blacklist status");
}

// Signs in and waits until the sign-in is over; an administrator gets the rights at once.
inline CommandPlayer JoinAs(const CareerServer& server, const std::string& name, bool admin = false) {
  CommandPlayer player{server.Connect(), 0};
  player.id = testclient::SignIn(*player.client, name).id;
  AwaitCareerSignIn(*player.client);
  if (admin) {
    server.Services()
        .network->GetConnectionById(player.id)
        ->AddComponent<server::components::RCONComponent>();
  }
  return player;
}

// Signs in as another person: from another loopback address, with another hardware id.
inline CommandPlayer JoinAsStranger(const CareerServer& server, const std::string& name,
                                    const std::string& address, std::uint8_t hwid_byte) {
  CommandPlayer player{server.ConnectFrom(address), 0};
  testclient::SignInRequest request;
  request.username = name;
  request.hwid = std::vector<std::uint8_t>(16, hwid_byte);
  player.id = testclient::SignIn(*player.client, request).id;
  AwaitCareerSignIn(*player.client);
  return player;
}

// The next message dialog with that title; earlier ones (the waiting dialogs) are passed over.
inline packets::ui::BaseDialogInfo AwaitDialog(const CommandPlayer& player, const std::string& title) {
  while (const auto received = player.client->Receive()) {
    if (received->Type() != PacketType::ShowMessageDialog) continue;
    auto info = received->Decode<packets::ui::ShowMessageDialog>().info;
    if (std::string(info.title) == title) return info;
  }
  throw std::runtime_error("no dialog titled " + title + " arrived");
}

inline packets::ui::ShowListDialog AwaitList(const CommandPlayer& player) {
  return AwaitPacket<packets::ui::ShowListDialog>(*player.client).body;
}

// The next chat line without a sender that starts with prefix.
inline std::string AwaitLine(const CommandPlayer& player, const std::string& prefix) {
  while (const auto received = player.client->Receive()) {
    if (received->Type() != PacketType::ChatMessage) continue;
    const std::string text = received->Decode<packets::chat::ChatMessage>().message;
    if (text.rfind(prefix, 0) == 0) return text;
  }
  throw std::runtime_error("no chat line starting with '" + prefix + "' arrived");
}

// Sends a chat line and reads until it comes back; returns the packets' types and texts before it,
// so that a test can tell what arrived up to now and nothing more.
inline std::vector<std::string> Barrier(const CommandPlayer& player, const std::string& text) {
  player.Type(text);
  std::vector<std::string> before;
  while (const auto received = player.client->Receive()) {
    if (received->Type() == PacketType::ChatMessage) {
      const std::string line = received->Decode<packets::chat::ChatMessage>().message;
      if (line == text) return before;
      before.push_back("chat:" + line);
    } else if (received->Type() == PacketType::ShowMessageDialog) {
      before.push_back("dialog:" +
                       std::string(received->Decode<packets::ui::ShowMessageDialog>().info.title));
    } else {
      before.push_back("packet");
    }
  }
  throw std::runtime_error("the chat line did not come back");
}

inline std::vector<std::string> Strings(const std::vector<quorvex::counted_string>& texts) {
  return {texts.begin(), texts.end()};
}

// The journalled requests whose path holds the part, e.g. "/money/".
inline std::vector<FakeCareerRequest> CallsTo(const FakeCareerBackend& fake, const std::string& part) {
  std::vector<FakeCareerRequest> calls;
  for (const auto& request : fake.Journal()) {
    if (request.target.find(part) != std::string::npos) calls.push_back(request);
  }
  return calls;
}

}  // namespace vek::test
