#pragma once
// The chat path of the whole server (ChatTestServer) with a fingerprint pack of two models, for
// the administrator and developer commands: bans and identities in SQLite files of its temp
// folder, its race and resources folders and the roles service played by a small HTTP server on
// 127.0.0.1.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"

namespace vek::server {
class BanService;
class IdentityService;
class LobbyService;
class ResourceService;
}  // namespace vek::server

namespace vek::test {

inline constexpr std::uint32_t kCarA = 0x1111;
inline constexpr std::uint32_t kCarB = 0x2222;

// A race file's text for this race id.
std::string RaceFileText(const std::string& id);

class CommandTestServer {
 public:
  CommandTestServer();
  // options reach the whole server as given.
  explicit CommandTestServer(WholeServerOptions options);

  ChatTestServer& Chat() { return chat_; }
  std::shared_ptr<rivo::DualConnection> Connection(const ChatTestServer::Client& client);
  // The chat lines a command sends to the client, up to the answer of a marker command sent after
  // it; the other packets that came meanwhile go to others when given, else are dropped.
  std::vector<std::string> Answer(ChatTestServer::Client& client, const std::string& line,
                                  std::vector<testclient::ReceivedPacket>* others = nullptr);
  // The same for the lines the client sent before: their chat lines not read yet.
  std::vector<std::string> Answer(ChatTestServer::Client& client,
                                  std::vector<testclient::ReceivedPacket>* others = nullptr);

  const std::filesystem::path& Folder() const { return chat_.Folder(); }
  std::filesystem::path RaceFolder() const { return chat_.Folder() / "races"; }
  HttpBackend& Roles() { return chat_.Roles(); }
  server::BanService& Bans();
  server::IdentityService& Identities();
  server::LobbyService& Lobbies();
  server::ResourceService& Resources();

 private:
  ChatTestServer chat_;
};

}  // namespace vek::test
