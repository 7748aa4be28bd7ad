#pragma once
// The one server object: brings the server up in a fixed order, runs the accept loop and takes
// the server down in reverse.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "core/ConfigFile.h"
#include "core/ICoreConfigSource.h"
#include "core/IoThreadPool.h"
#include "core/Platform.h"
#include "wire/rivo/HandlerResult.h"

namespace gpauth {
class IAuthService;
class IAccountService;
}  // namespace gpauth

namespace rivo {
class DualConnection;
class DatagramConnection;
}  // namespace rivo

namespace vek::watchdog {
class WatchdogBridge;
}  // namespace vek::watchdog

namespace vek::server {

class NetworkService;
class CommandService;
class PlayerService;
class LobbyService;
class SyncBroadcaster;
class TimesyncSystem;
class WebApiServer;
class ChatService;
class SpeedtrapManager;
class BanService;
class ConnectionPurgatory;
class TelemetryService;
class VerificationService;
class AnnouncementService;
class RoleService;
class ResourceService;
class IdentityService;
class OnlineCareerService;
class DialogService;
class ICommandModule;
class ServiceInjector;

// Which authentication backend the configuration asks for, if any.
enum class AuthBackend { Local, Remote };
// Only an enabled section picks one, by a method of exactly "local" or "remote".
std::optional<AuthBackend> ChooseAuthBackend(const AuthConfig& auth);

// How long shutdown waits for the closed connections to finish their last writes (a closed
// stream lingers for its queued frames) before the I/O threads are stopped regardless.
inline constexpr std::chrono::seconds kShutdownDrain{15};
// The pause after a failed accept: a lasting failure (no descriptors left) must not spin a core
// and flood the log.
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

class CoreServer : public ICoreConfigSource, public std::enable_shared_from_this<CoreServer> {
 public:
  // Construction order: sockets, the I/O context and its threads, the configuration, the
  // logger, the update check, the authentication backend, the services, the RCON password
  // rule, the resources, the career stock list and the command modules. An outdated build ends
  // the process inside the update check; any other failure leaves as an exception, after
  // everything built so far has been taken down again.
  CoreServer(const std::string& configPath, const std::string& logPath);
  // Saves the configuration first, then releases the services and the logger, and stops and
  // joins the I/O threads.
  ~CoreServer() override;
  CoreServer(const CoreServer&) = delete;
  CoreServer& operator=(const CoreServer&) = delete;

  CoreServerConfig GetConfig() const override;

  // The main loop, run on the main thread: opens the game port for TCP and UDP and accepts
  // clients until an error escapes (or Stop is called). On the way out the service threads are
  // stopped and every connection is closed. Returns false when the game port could not be opened.
  bool RunLoop();

  // Ends the accept loop from another thread. The server itself has no stop command; this is
  // for programs that run it in-process.
  void Stop();

 private:
  void CheckForUpdate();
  void ChooseAuthentication();
  void WireServices(const ServiceInjector& injector);
  void ApplyRconPasswordRule();
  void LoadCommandModules(const ServiceInjector& injector);

  void OpenGamePort(std::uint16_t port, std::unique_ptr<rivo::DatagramConnection>& udp);
  void AcceptLoop();
  void AcceptConnection(boost::asio::ip::tcp::socket socket);
  void StoreServices(rivo::DualConnection& connection);
  // Stops the service threads, closes every connection and lets the I/O threads finish before
  // stopping them. Runs once.
  void ShutDown();

  void OnPacketHandled(rivo::DualConnection& connection, rivo::HandlerResult result);
  void OnConnectionError(rivo::DualConnection& connection, const boost::system::error_code& error);
  void OnConnectionException(rivo::DualConnection& connection, const std::exception& error);
  void OnDatagram(const boost::asio::ip::udp::endpoint& sender, std::vector<std::uint8_t>& buffer,
                  std::size_t bytes);

  // Members are destroyed in the reverse of this order, which is the shutdown order.
  platform::SocketLibrary sockets_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workGuard_;
  IoThreadPool ioThreads_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket peerSocket_;
  std::shared_ptr<spdlog::logger> logger_;

  // The services, in the order the wiring hands them out to this object.
  std::shared_ptr<NetworkService> networkService_;
  std::shared_ptr<CommandService> commandService_;
  std::shared_ptr<PlayerService> playerService_;
  std::shared_ptr<LobbyService> lobbyService_;
  std::shared_ptr<SyncBroadcaster> syncBroadcaster_;
  std::shared_ptr<TimesyncSystem> timesyncSystem_;
  std::shared_ptr<WebApiServer> webApiServer_;
  std::shared_ptr<ChatService> chatService_;
  std::shared_ptr<SpeedtrapManager> speedtrapManager_;
  std::shared_ptr<BanService> banService_;
  std::shared_ptr<ConnectionPurgatory> connectionPurgatory_;  // empty unless enabled
  std::shared_ptr<TelemetryService> telemetryService_;
  std::shared_ptr<VerificationService> verificationService_;
  std::shared_ptr<AnnouncementService> announcementService_;
  std::shared_ptr<RoleService> roleService_;
  std::shared_ptr<ResourceService> resourceService_;
  std::shared_ptr<IdentityService> identityService_;
  std::shared_ptr<OnlineCareerService> onlineCareerService_;
  std::shared_ptr<DialogService> dialogService_;

  // In registration order.
  std::vector<std::shared_ptr<ICommandModule>> commandModules_;

  std::shared_ptr<gpauth::IAuthService> authService_;
  std::shared_ptr<gpauth::IAccountService> accountService_;
  std::shared_ptr<watchdog::WatchdogBridge> watchdogBridge_;
  std::optional<ConfigFile> configFile_;

  // The game port's UDP socket while the loop runs; datagrams arriving before it is set are
  // dropped.
  std::atomic<const rivo::DatagramConnection*> datagramConnection_{nullptr};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint16_t> listeningPort_{0};
  bool shutDown_ = false;
};

// The server as a shared object, so that it can hand out shared references to itself.
std::shared_ptr<CoreServer> MakeCoreServer(const std::string& configPath, const std::string& logPath);

}  // namespace vek::server
