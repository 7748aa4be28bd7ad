#include "login/RemoteAccountsProcess.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <exception>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/LoopbackHttpClient.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace vek::startup_test {

namespace {
// Generous: how long the server may take to see a client that closed its connection.
constexpr std::chrono::seconds kLeaveSeenWithin{60};
}  // namespace

RemoteAccountsProcess::RemoteAccountsProcess(const std::string& host, const OtherBackends& others,
                                             const Launch& launch)
    : run_(root_.path() / "run") {
  fs::create_directory(run_);
  roles_.AnswerGets(404, "{}");
  nlohmann::json document = DefaultDocumentOnFreePorts();
  port_ = document["multiplayer"]["gamePort"];
  web_api_port_ = document["webapi"]["apiPort"];
  document["auth"]["method"] = "remote";
  document["auth"]["remote"] = {
      {"apiUrl", host}, {"apiPort", others.accounts_port.value_or(accounts_.Port())}, {"apiToken", "t"}};
  document["roles"]["apiUrl"] = "127.0.0.1";
  document["roles"]["apiPort"] = others.roles_port.value_or(roles_.Port());
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
  // Players who only wait between the steps stay connected.
  document["purgatory"]["enabled"] = false;
  process_ = StartServing(run_, document, launch);
}

RemoteAccountsProcess::~RemoteAccountsProcess() {
  accounts_.Release();
  roles_.Release();
}

std::uint16_t RemoteAccountsProcess::AccountsPort() const {
  return accounts_.Port();
}

std::string RemoteAccountsProcess::AccountsAddress() const {
  return "127.0.0.1:" + std::to_string(accounts_.Port());
}

std::string RemoteAccountsProcess::Log() const {
  return ReadFile(run_ / "core-server.log");
}

bool RemoteAccountsProcess::WaitForLog(const std::string& text) {
  return process_->WaitForText(run_ / "core-server.log", text);
}

// The server names its port as it starts and opens it just after: a connection refused is the
// port not yet open, and is made again once it is.
std::string RemoteAccountsProcess::SignIn(const std::string& name, const std::string& password,
                                          const std::string& address) {
  const testclient::ClientOptions options = testclient::From(address);
  std::unique_ptr<testclient::TestClient> client;
  test::WaitFor([&] {
    try {
      client = std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
    } catch (const boost::system::system_error& error) {
      if (error.code() != boost::asio::error::connection_refused) throw;
    }
    return client != nullptr;
  });
  if (!client) return "no connection to the game port";
  try {
    testclient::SignIn(*client, testclient::SignInRequest{name, password});
  } catch (const testclient::SignInRefused& refused) {
    return refused.what();
  } catch (const std::exception& error) {
    return std::string("no answer: ") + error.what();
  }
  // The name stays taken until the server has seen the player leave: the same name signing in
  // again before that is rightly refused as already connected. The list shows a player from his
  // answer on and until his name is free again, so the player is seen on it and then gone from it.
  if (!test::WaitFor([&] { return ListsPlayer(name); }, kLeaveSeenWithin)) {
    return "let in, but never listed as online";
  }
  client->Close();
  if (!test::WaitFor([&] { return !ListsPlayer(name); }, kLeaveSeenWithin)) {
    return "let in, but still listed as online after leaving";
  }
  return "let in";
}

bool RemoteAccountsProcess::ListsPlayer(const std::string& name) const {
  auto client = test::LoopbackHttpClient(web_api_port_);
  const httplib::Result reply = client->Get("/vek/api/v1/serverInfo");
  if (!reply || reply->status != 200) return true;
  const nlohmann::json info = nlohmann::json::parse(reply->body, nullptr, false);
  if (!info.is_object() || !info.contains("players") || !info["players"].is_array()) return true;
  for (const nlohmann::json& player : info["players"]) {
    if (player.is_object() && player.value("name", "") == name) return true;
  }
  return false;
}

std::string RemoteAccountsProcess::CheckAuth(const std::string& name, const std::string& password,
                                             const std::string& address) {
  auto client = test::LoopbackHttpClient(web_api_port_, address);
  client->set_read_timeout(std::chrono::seconds(60));
  const std::string body = nlohmann::json{{"username", name}, {"password", password}}.dump();
  const httplib::Result reply = client->Post("/vek/api/v1/checkAuth", body, "application/json");
  if (!reply) return "no answer: " + httplib::to_string(reply.error());
  return std::to_string(reply->status) + " " + reply->body;
}

}  // namespace vek::startup_test
