#include "support/WholeServer.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/ConfigFile.h"
#include "server/CoreServer.h"
#include "support/WaitFor.h"

namespace vek::test {

WholeServer::WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config,
                             std::string_view what)
    : folder_(std::move(folder)) {
  {
    std::ofstream file(folder_ / "core-server.json", std::ios::binary | std::ios::trunc);
    file << ConfigDocumentText(config);
    if (!file) throw std::runtime_error("cannot write the configuration of " + std::string(what));
  }
  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  server::CoreServerOptions options;
  options.config_path = (folder_ / "core-server.json").string();
  options.log_path = (folder_ / "core-server.log").string();
  options.game_port = 0;
  options.game_address = "127.0.0.1";
  server_ = server::MakeCoreServer(std::move(options));
  loop_ = std::thread([this] { server_->RunLoop(); });
  if (!WaitFor([this] { return server_->GamePort() != 0; })) {
    server_->Stop();
    loop_.join();
    throw std::runtime_error(std::string(what) + " did not start");
  }
  port_ = server_->GamePort();
}

WholeServer::~WholeServer() {
  server_->Stop();
  loop_.join();
  server_.reset();
}

const server::ServerServices& WholeServer::Services() const {
  return server_->Services();
}

std::unique_ptr<testclient::TestClient> WholeServer::Connect() const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", port_);
}

std::string WholeServer::Log() const {
  std::ifstream file(folder_ / "core-server.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WholeServer::WaitForLogLine(const std::string& text) const {
  return WaitFor([&] { return Log().find(text) != std::string::npos; });
}

}  // namespace vek::test
