#include "core/InProcessServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "server/CoreServer.h"
#include "core/CoreTestPackets.h"
#include "core/DefaultConfigDocument.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/ServiceInjector.h"
#include "core/components/LoggerComponent.h"

namespace vek::test {

namespace {

std::mutex instance_mutex;
std::unique_ptr<InProcessServer> instance;

class StopAtExit : public ::testing::Environment {
 public:
  void TearDown() override { InProcessServer::ShutDown(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StopAtExit);

}  // namespace

InProcessServer& InProcessServer::Get() {
  std::lock_guard lock(instance_mutex);
  if (!instance) instance = std::make_unique<InProcessServer>();
  return *instance;
}

void InProcessServer::ShutDown() {
  std::lock_guard lock(instance_mutex);
  instance.reset();
}

InProcessServer::InProcessServer() : telemetry_(std::make_unique<httplib::Server>()) {
  telemetry_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(posts_mutex_);
    posts_.push_back({request.path, request.body});
    response.status = 200;
  });
  const int telemetry_port = telemetry_->bind_to_any_port("127.0.0.1");
  telemetry_thread_ = std::thread([this] { telemetry_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  WaitFor([this] { return telemetry_->is_running(); });

  port_ = startup_test::FreeGamePort();
  const auto folder = folder_.path();
  nlohmann::json config = nlohmann::json::parse(startup_test::kDefaultConfigDocument);
  config["multiplayer"]["gamePort"] = port_;
  config["telemetry"]["hostname"] = "127.0.0.1";
  config["telemetry"]["port"] = telemetry_port;
  config["bans"]["dbPath"] = (folder / "bans.sqlite").string();
  config["identity"]["relationshipDbPath"] = (folder / "identity.sqlite").string();
  config["resources"]["resourcesRoot"] = (folder / "resources").string();
  startup_test::WriteFile(folder / "core-server.json", config.dump(4));

  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  server_ =
      server::MakeCoreServer((folder / "core-server.json").string(), (folder / "core-server.log").string());
  // The slots are process-wide: a second injector hands out the server's own services.
  const server::CoreServerConfig loaded = server_->GetConfig();
  const server::ServiceInjector injector(loaded, nullptr, nullptr);
  network_ = injector.Get<server::NetworkService>();
  players_ = injector.Get<server::PlayerService>();
  loop_ = std::thread([this] { server_->RunLoop(); });
  if (!WaitFor([this] { return GamePortOpen(port_); }))
    throw std::runtime_error("the in-process server did not start");
}

InProcessServer::~InProcessServer() {
  server_->Stop();
  loop_.join();
  ForgetServerConnections();
  network_.reset();
  players_.reset();
  server_.reset();
  telemetry_->stop();
  telemetry_thread_.join();
}

std::string InProcessServer::Log() const {
  return startup_test::ReadFile(folder_.path() / "core-server.log");
}

std::vector<TelemetryPost> InProcessServer::TelemetryPosts() const {
  std::lock_guard lock(posts_mutex_);
  return posts_;
}

bool GamePortOpen(std::uint16_t port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  probe.open(asio::ip::udp::v4());
  boost::system::error_code error;
  probe.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), error);
  return error == asio::error::address_in_use;
}

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vek::test
