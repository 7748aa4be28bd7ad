#pragma once
// The one server object: brings the server up in a fixed order, runs the accept loop and takes
// the server down in reverse.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/fwd.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/error_code.hpp>

#include "core/ApiClient.h"
#include "core/BackendAddresses.h"
#include "core/Clock.h"
#include "core/ConfigFile.h"
#include "core/IoThreadPool.h"
#include "server/ServerLimits.h"
#include "server/ServerServices.h"
#include "wire/rivo/HandlerResult.h"

namespace gpauth {
class IAuthService;
class IAccountService;
}  // namespace gpauth

namespace rivo {
class DualConnection;
class GameListener;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

struct ClientLogRoads;
class BanService;
class ICommandModule;
class IModerationBanStore;

// Which authentication backend the configuration asks for, if any.
enum class AuthBackend { Local, Remote };
// Only an enabled section picks one, by a method of exactly "local" or "remote".
std::optional<AuthBackend> ChooseAuthBackend(const AuthConfig& auth);

struct CoreServerOptions {
  std::string config_path = "./core-server.json";
  std::string log_path = "./core-server.log";
  // The log as opened before the configuration was read (console and log file, unnamed); the
  // server's own logger shares its outputs under the server's name. Made from log_path when empty.
  std::shared_ptr<spdlog::logger> start_log;
  // For programs that run servers in-process (tests, benchmarks): the game port in place of the
  // configured one (0: a free port the system picks, reported by GamePort), the address to listen
  // on, and handlers registered after the server's own.
  std::optional<std::uint16_t> game_port;
  std::string game_address = "0.0.0.0";
  // Likewise the web API's port (0: a free port the system picks, reported by the web API).
  std::optional<std::uint16_t> web_api_port;
  std::function<void(rivo::HandlerSystem&)> extra_handlers;
  // The server's time; the system clock when empty.
  std::shared_ptr<const Clock> clock;
  // Observers of the datagrams that reached a handler and of the errors raised while one was handled.
  std::function<void(rivo::DualConnection&)> on_datagram_handled;
  std::function<void(const std::exception&)> on_datagram_error;
  // The remote authentication service's time-outs in place of its own, for programs that hold its
  // requests on purpose for as long as they need (a test counting how many wait there at once).
  std::optional<ApiTimeouts> remote_auth_timeouts;
  // The store the administrators' moderation commands write their bans through, made over the
  // server's ban service: for programs that hold a command at the store (a test that lets a
  // sign-in pass meanwhile). The ban service itself when empty.
  std::function<std::shared_ptr<IModerationBanStore>(std::shared_ptr<BanService>)> moderation_bans;
};

class CoreServer : public std::enable_shared_from_this<CoreServer> {
 public:
  // Construction order: sockets, the I/O context and its threads, the configuration, the
  // logger, the update check, the authentication backend, the services, the RCON password rule,
  // the packet handlers (which keep the sections they read as the rule left them), the resources,
  // the career stock list and the command modules. An outdated build ends the process inside the
  // update check; any other failure leaves as an exception, after everything built so far has
  // been taken down again.
  explicit CoreServer(CoreServerOptions options);
  CoreServer(const std::string& config_path, const std::string& log_path);
  // Saves the configuration first, then releases the services and the logger, and stops and
  // joins the I/O threads.
  ~CoreServer();
  CoreServer(const CoreServer&) = delete;
  CoreServer& operator=(const CoreServer&) = delete;

  // The main loop, run on the main thread: opens the game port for TCP and UDP and accepts
  // clients until an error escapes (or Stop is called). On the way out the service threads are
  // stopped and every connection is closed. Returns false when the game port could not be opened.
  bool RunLoop();

  // Ends the accept loop from another thread. The server itself has no stop command; this is
  // for programs that run it in-process. From here on no queued work starts and no sign-in in
  // progress joins the game.
  void Stop();
  // Stop, for SIGINT, SIGTERM or SIGHUP: logs the signal first, and every payment between players in
  // flight, so that a later kill leaves a record of them.
  void StopOnSignal(int signal);

  // The server's logger, which outlives the server for whoever holds it.
  std::shared_ptr<spdlog::logger> Logger() const { return logger_; }

  // The bound game port while the loop accepts, else 0.
  std::uint16_t GamePort() const { return listening_port_; }
  const ServerServices& Services() const { return services_; }

 private:
  void WarnAboutConfiguration();
  void CheckForUpdate(const BackendAddresses& addresses);
  void ChooseAuthentication(const BackendAddresses& addresses);
  void RegisterHandlers();
  void ApplyRconPasswordRule();
  void RegisterCommands();

  // Ends the accept loop; the run loop then shuts the server down.
  void StopAccepting();
  void AcceptConnection(boost::asio::ip::tcp::socket socket);
  void HoldServer(rivo::DualConnection& connection);
  // Stops the service threads, closes every connection and lets the I/O threads finish before
  // stopping them. Runs once.
  void ShutDown();
  // Saves the configuration file; a failure is logged, the file keeps its last content.
  void WriteConfigurationBack();
  // Drops the work waiting on the pool (the game port's and the web API's), cuts an identity ban
  // being written, and marks closing every connection whose player has not been announced yet. May
  // run more than once, from any thread.
  void EndSignInsInProgress();

  void OnPacketHandled(rivo::DualConnection& connection, rivo::HandlerResult result);
  void OnConnectionError(rivo::DualConnection& connection, const boost::system::error_code& error);
  void OnConnectionException(rivo::DualConnection& connection, const std::exception& error);
  void OnDatagramHandled(rivo::DualConnection& connection);

  const CoreServerOptions options_;
  const std::shared_ptr<const Clock> clock_;
  // The budgets of the lines that any address can cause again and again, one per road.
  const std::shared_ptr<const ClientLogRoads> log_roads_;
  // The log as opened before the configuration is read (unnamed): the I/O threads report what
  // escapes their handlers there, and the server's logger shares its outputs.
  const std::shared_ptr<spdlog::logger> start_log_;
  // Members are destroyed in the reverse of this order, which is the shutdown order.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard_;
  IoThreadPool io_threads_;
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool backend_waits_;
  // The backend-wait places, shared fairly between addresses by the sign-ins and the web API's
  // account checks.
  std::shared_ptr<rivo::FairWorkPool> backend_wait_pool_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<gpauth::IAuthService> auth_service_;
  std::shared_ptr<gpauth::IAccountService> account_service_;
  ServerServices services_;
  std::shared_ptr<rivo::HandlerSystem> handlers_;
  // In registration order.
  std::vector<std::shared_ptr<ICommandModule>> command_modules_;
  // Last, so that the file is written back before anything else is taken down.
  std::optional<ConfigFile> config_file_;

  // The game port while the loop runs.
  std::mutex listener_mutex_;
  std::shared_ptr<rivo::GameListener> listener_;  // guarded by listener_mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint16_t> listening_port_{0};
  bool shut_down_ = false;
};

// The server as a shared object, so that it can hand out shared references to itself.
std::shared_ptr<CoreServer> MakeCoreServer(const std::string& config_path, const std::string& log_path);
std::shared_ptr<CoreServer> MakeCoreServer(CoreServerOptions options);

}  // namespace vek::server
