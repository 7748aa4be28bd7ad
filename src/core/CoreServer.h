#pragma once
// The one server object: brings the server up in a fixed order and takes it down in reverse.
#include <memory>
#include <optional>
#include <string>

#include <spdlog/logger.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/ConfigFile.h"
#include "core/ICoreConfigSource.h"
#include "core/IoThreadPool.h"
#include "core/Platform.h"

namespace gpauth {
class IAuthService;
class IAccountService;
}  // namespace gpauth

namespace vek::server {

// Which authentication backend the configuration asks for, if any.
enum class AuthBackend { Local, Remote };
// Only an enabled section picks one, by a method of exactly "local" or "remote".
std::optional<AuthBackend> ChooseAuthBackend(const AuthConfig& auth);

class CoreServer : public ICoreConfigSource, public std::enable_shared_from_this<CoreServer> {
 public:
  // Construction order: sockets, the I/O context and its threads, the configuration, the
  // logger, the update check, the authentication backend, the services, the RCON password
  // rule. An outdated build ends the process inside the update check; any other failure
  // leaves as an exception, after everything built so far has been taken down again.
  CoreServer(const std::string& configPath, const std::string& logPath);
  // Saves the configuration first, then releases the services and the logger, and stops and
  // joins the I/O threads.
  ~CoreServer() override;
  CoreServer(const CoreServer&) = delete;
  CoreServer& operator=(const CoreServer&) = delete;

  CoreServerConfig GetConfig() const override;

  // The main loop, run on the main thread; returns only after it has caught and logged an error.
  void RunLoop();

 private:
  void CheckForUpdate();
  void ChooseAuthentication();
  void ApplyRconPasswordRule();

  // Members are destroyed in the reverse of this order, which is the shutdown order.
  platform::SocketLibrary sockets_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workGuard_;
  IoThreadPool ioThreads_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket peerSocket_;
  std::shared_ptr<spdlog::logger> logger_;

  // --- Services from the wiring: one shared reference per service, in request order, and the
  // --- command modules. Not built yet.

  std::shared_ptr<gpauth::IAuthService> authService_;
  std::shared_ptr<gpauth::IAccountService> accountService_;
  std::optional<ConfigFile> configFile_;
};

// The server as a shared object, so that it can hand out shared references to itself.
std::shared_ptr<CoreServer> MakeCoreServer(const std::string& configPath, const std::string& logPath);

}  // namespace vek::server
