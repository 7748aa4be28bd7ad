#pragma once
// The chat path of ChatTestServer with the two command modules over their real services: bans and
// identities in SQLite files of a temp folder, a fingerprint pack of two models, a race folder,
// a resources folder and the roles service played by a small HTTP server on 127.0.0.1.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/TempFolder.h"

namespace vek::server {
class AdminCommandModule;
class BanService;
class DeveloperCommandModule;
class IdentityService;
class LobbyService;
class ResourceService;
class RoleService;
class VerificationService;
}  // namespace vek::server

namespace vek::test {

inline constexpr std::uint32_t kCarA = 0x1111;
inline constexpr std::uint32_t kCarB = 0x2222;

// A race file's text for this race id.
std::string RaceFileText(const std::string& id);

class CommandTestServer {
 public:
  CommandTestServer();
  ~CommandTestServer();

  ChatTestServer& Chat() { return chat_; }
  std::shared_ptr<rivo::DualConnection> Connection(const ChatTestServer::Client& client);
  // The chat lines a command sends to the client, up to the answer of a marker command sent after
  // it; the other packets that came meanwhile go to others when given, else are dropped.
  std::vector<std::string> Answer(ChatTestServer::Client& client, const std::string& line,
                                  std::vector<testclient::ReceivedPacket>* others = nullptr);

  const std::filesystem::path& Folder() const { return folder_.path(); }
  std::filesystem::path RaceFolder() const { return folder_.path() / "races"; }
  HttpBackend& Roles() { return roles_backend_; }
  server::BanService& Bans() { return *bans_; }
  server::IdentityService& Identities() { return *identities_; }
  server::LobbyService& Lobbies() { return *lobbies_; }
  server::ResourceService& Resources() { return *resources_; }

 private:
  TempFolder folder_;
  HttpBackend roles_backend_;
  ChatTestServer chat_;
  std::shared_ptr<server::BanService> bans_;
  std::shared_ptr<server::IdentityService> identities_;
  std::shared_ptr<server::VerificationService> verification_;
  std::shared_ptr<server::LobbyService> lobbies_;
  std::shared_ptr<server::ResourceService> resources_;
  std::shared_ptr<server::RoleService> roles_;
  std::shared_ptr<server::AdminCommandModule> admin_;
  std::shared_ptr<server::DeveloperCommandModule> developer_;
};

}  // namespace vek::test
