/*
 * Sets up the command test server on top of ChatTestServer: while the server's config is built, a
 * fingerprint pack is written into its temp folder and set as the verification storage. The
 * service getters read the whole server's service set. Answer sends a marker command after the
 * client's lines and collects chat text until the marker's reply comes back.
 */
#include "admincmd/CommandTestServer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "server/ServerServices.h"
#include "wire/packets/chat.h"

namespace vek::test {

namespace {

// Both fingerprints share one record and differ only in the target hash and name, kCarA and kCarB.
std::string WritePack(const std::filesystem::path& folder) {
  const nlohmann::json record = {{"mass", 2}};
  const nlohmann::json pack = {
      {"fingerprints", nlohmann::json::array({
                           {{"target_hash", kCarA}, {"target_name", "car_a"}, {"fingerprint", record}},
                           {{"target_hash", kCarB}, {"target_name", "car_b"}, {"fingerprint", record}},
                       })}};
  const auto path = folder / "pack.json";
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(path) << pack.dump();
  return path.string();
}

}  // namespace

std::string RaceFileText(const std::string& id) {
  return nlohmann::json{{"id", id},
                        {"type", "P2P"},
                        {"region", "City"},
                        {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
                        {"num_laps", 1},
                        {"cops_enabled", false},
                        {"reward", 1000},
                        {"length", 1.0},
                        {"checkpoints", nlohmann::json::array()}}
      .dump();
}

CommandTestServer::CommandTestServer() : CommandTestServer(WholeServerOptions{}) {}

CommandTestServer::CommandTestServer(WholeServerOptions options)
    : chat_(
          [](server::CoreServerConfig& config, const std::filesystem::path& folder) {
            // The written pack is the only fingerprint storage the verification config gets.
            config.verification.fingerprintStorages = {WritePack(folder)};
          },
          std::move(options)) {}

server::BanService& CommandTestServer::Bans() {
  return *chat_.Whole().Services().bans;
}

server::IdentityService& CommandTestServer::Identities() {
  return *chat_.Whole().Services().identities;
}

server::LobbyService& CommandTestServer::Lobbies() {
  return *chat_.Whole().Services().lobbies;
}

server::ResourceService& CommandTestServer::Resources() {
  return *chat_.Whole().Services().resources;
}

std::shared_ptr<rivo::DualConnection> CommandTestServer::Connection(const ChatTestServer::Client& client) {
  return chat_.Connection(client.id);
}

std::vector<std::string> CommandTestServer::Answer(ChatTestServer::Client& client, const std::string& line,
                                                   std::vector<testclient::ReceivedPacket>* others) {
  ChatTestServer::Say(client, line);
  return Answer(client, others);
}

std::vector<std::string> CommandTestServer::Answer(ChatTestServer::Client& client,
                                                   std::vector<testclient::ReceivedPacket>* others) {
  // "/num 7" is answered with " ! value 7", as "/num 3" gives " ! value 3", and that reply ends
  // the read.
  ChatTestServer::Say(client, "/num 7");
  std::vector<std::string> lines;
  for (;;) {
    const auto packet = client.tcp->Receive();
    // An empty Receive means nothing came within the client's time-out, so a missing marker reply
    // fails the test instead of blocking it.
    if (!packet) throw std::runtime_error("CommandTestServer: the marker's answer did not come");
    if (packet->Type() != packets::chat::ChatMessage::packet_type) {
      if (others) others->push_back(*packet);
      continue;
    }
    // A chat body's text ends at its first zero byte, or at the body's end when there is none.
    const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
    std::string text(packet->body.begin(), end);
    // The marker's own reply is not part of the answer.
    if (text == " ! value 7") return lines;
    lines.push_back(std::move(text));
  }
}

}  // namespace vek::test
