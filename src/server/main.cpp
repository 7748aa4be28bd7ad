// The program entry: reads the two options, builds the server and runs its loop. Anything that
// escapes is logged on the console (and in the log file once it is open) and becomes the exit
// code. Every line goes through the server's own console, from the first.
#include <spdlog/spdlog.h>
#include <boost/program_options.hpp>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/ConsoleLogSink.h"
#include "core/Logger.h"
#include "server/CoreServer.h"
#include "server/FolderLock.h"
#include "server/GuardedFileLock.h"
#include "server/ShutdownSignals.h"
#include "server/StandardDescriptors.h"

namespace po = boost::program_options;

namespace {

constexpr int kServed = 0;
constexpr int kFailed = -1;

// The exit code as the shell and the service manager report it.
int ReportedExitCode(int code) {
  return code & 0xFF;
}

// Ends the console's thread as the program ends, after its last line, whichever way it ends.
class ConsoleStop {
 public:
  explicit ConsoleStop(std::shared_ptr<vek::server::ConsoleLogSink> console) : console_(std::move(console)) {}
  ~ConsoleStop() { console_->Stop(); }
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;

 private:
  std::shared_ptr<vek::server::ConsoleLogSink> console_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed one would go to the first file opened, and the console
  // with it. With nothing to put there, there is also nowhere to say so.
  if (!vek::server::OpenClosedStandardDescriptors()) return kFailed;
  const auto console = std::make_shared<vek::server::ConsoleLogSink>();
  const ConsoleStop console_stop(console);
  // The console only, until the log file is open; the library's default logger too, so that a line
  // logged through it (or by code without a logger of its own) keeps the console's bound.
  std::shared_ptr<spdlog::logger> log = vek::server::MakeConsoleLogger(console);
  spdlog::set_default_logger(log);
  // Held until the last line is logged, so that no other start in this folder, or pointed at these
  // files, writes meanwhile.
  std::optional<vek::server::FolderLock> folder_lock;
  std::optional<vek::server::GuardedFileLock> config_lock;
  std::optional<vek::server::GuardedFileLock> log_lock;
  try {
    po::options_description options("VEK Server options");
    options.add_options()("help,h", "Shows these options and exits")(
        "config-path", po::value<std::string>()->default_value("./core-server.json"),
        "The CoreServer config path")(
        "log-path", po::value<std::string>()->default_value("./core-server.log"), "The CoreServer log path");
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    po::notify(values);
    if (values.count("help") != 0) {
      std::cout << "usage: vek-server [--config-path PATH] [--log-path PATH]\n" << options;
      return kServed;
    }

    vek::server::CoreServerOptions server_options;
    server_options.config_path = values["config-path"].as<std::string>();
    server_options.log_path = values["log-path"].as<std::string>();
    // Before any file is opened: a second start in this folder, or one given these files, must
    // leave them all as they are, and say why on the console only.
    folder_lock.emplace();
    vek::server::RequireSeparateFiles(server_options.config_path, server_options.log_path);
    config_lock.emplace(server_options.config_path);
    log_lock.emplace(server_options.log_path, vek::server::GuardedFileLock::Folder::MakeWhenMissing);
    // Before the server starts any thread, so that none of them takes the signals.
    vek::server::ShutdownSignals signals;
    // Opened before the configuration is read, so that an error in it reaches the log file too.
    log = vek::server::MakeServerLogger("", server_options.log_path, {}, console);
    spdlog::set_default_logger(log);
    server_options.start_log = log;
    auto server = vek::server::MakeCoreServer(std::move(server_options));
    signals.Arm([weak = std::weak_ptr<vek::server::CoreServer>(server)](int signal) {
      if (const auto running = weak.lock()) running->StopOnSignal(signal);
    });
    // A server that could not open its game port must not report success.
    const int code = server->RunLoop() ? kServed : kFailed;
    signals.Disarm();
    const std::shared_ptr<spdlog::logger> server_log = server->Logger();
    server.reset();
    server_log->info("VEK Server stopped with exit code {}", ReportedExitCode(code));
    return code;
  } catch (const vek::server::StartRefused& e) {
    log->error("{}", e.what());
    return kFailed;
  } catch (const std::exception& e) {
    log->error("VEK Server caught excepton: '{}'", e.what());
    return kFailed;
  } catch (...) {
    log->critical("VEK Server caught an unknown exception");
    return kFailed;
  }
}
