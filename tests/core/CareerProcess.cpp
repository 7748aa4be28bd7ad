#include "core/CareerProcess.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "career/ProgressionDocument.h"
#include "core/DefaultConfigDocument.h"
#include "support/WaitFor.h"

namespace vek::startup_test {

using nlohmann::json;
using test::FakeCareerStore;
using test::WaitFor;

CareerProcess::CareerProcess(const Prepare& prepare) : run_(root_.path() / "run") {
  fs::create_directory(run_);
  accounts_.AnswerPosts(200, R"({"status":200,"auth_status":"Success","message":"Succesfully authorized!",)"
                             R"("account_id":1,"access_level":"Regular"})");
  roles_.AnswerGets(404, "{}");
  career_.Update([](FakeCareerStore& store) {
    for (const std::string name : {"alice", "bob"}) {
      auto& player = store.AddPlayer(name);
      player.cash = kCash;
      player.data[std::string(career::kWelcomeMessageSkippedDataKey)] = "1";
    }
  });
  json document = DefaultDocumentOnFreePorts();
  port_ = document["multiplayer"]["gamePort"];
  document["auth"]["method"] = "remote";
  document["auth"]["remote"] = {{"apiUrl", "127.0.0.1"}, {"apiPort", accounts_.Port()}, {"apiToken", "t"}};
  document["roles"]["apiUrl"] = "127.0.0.1";
  document["roles"]["apiPort"] = roles_.Port();
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
  document["purgatory"]["enabled"] = false;
  const auto endpoint = career_.Endpoint();
  document["career"] = {{"enabled", true},
                        {"hostname", endpoint.host},
                        {"port", endpoint.port},
                        {"apiToken", endpoint.token},
                        {"coinPurchasePage", ""}};
  if (prepare) prepare(document, run_);
  process_ = StartServing(run_, document);
}

CareerProcess::~CareerProcess() {
  career_.ReleasePlayer("alice");
  accounts_.Release();
  roles_.Release();
}

std::string CareerProcess::Log() const {
  return ReadFile(run_ / "core-server.log");
}

bool CareerProcess::WaitForLog(const std::string& text) {
  return process_->WaitForText(run_ / "core-server.log", text);
}

bool CareerProcess::ConfigWrittenBack() const {
  return ReadFile(run_ / "core-server.json").find("\n    \"announcements\"") != std::string::npos;
}

std::unique_ptr<testclient::TestClient> CareerProcess::Connect(const std::string& address) {
  std::unique_ptr<testclient::TestClient> client;
  EXPECT_TRUE(WaitFor([&] {
    try {
      testclient::ClientOptions options = testclient::From(address);
      client = std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }));
  return client;
}

packets::ui::BaseDialogInfo AwaitDialog(testclient::TestClient& client, const std::string& title) {
  while (const auto received = client.Receive()) {
    if (received->Type() != PacketType::ShowMessageDialog) continue;
    auto info = received->Decode<packets::ui::ShowMessageDialog>().info;
    if (std::string(info.title) == title) return info;
  }
  throw std::runtime_error("no dialog titled " + title + " arrived");
}

}  // namespace vek::startup_test
