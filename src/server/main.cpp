// The program entry: reads the two options, builds the server and runs its loop. Anything that
// escapes is logged on the console and becomes the exit code.
#include <spdlog/spdlog.h>
#include <boost/program_options.hpp>
#include <exception>
#include <string>

#include "server/CoreServer.h"
#include "server/ShutdownSignals.h"

namespace po = boost::program_options;

int main(int argc, char** argv) {
  try {
    po::options_description options("VEK Server options");
    options.add_options()("config-path", po::value<std::string>()->default_value("./core-server.json"),
                          "The CoreServer config path")(
        "log-path", po::value<std::string>()->default_value("./core-server.log"), "The CoreServer log path");
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    po::notify(values);

    // Before the server starts any thread, so that none of them takes the signals.
    vek::server::ShutdownSignals signals;
    auto server = vek::server::MakeCoreServer(values["config-path"].as<std::string>(),
                                              values["log-path"].as<std::string>());
    signals.Arm([weak = std::weak_ptr<vek::server::CoreServer>(server)](int signal) {
      if (const auto running = weak.lock()) running->StopOnSignal(signal);
    });
    // A server that could not open its game port must not report success.
    const bool served = server->RunLoop();
    signals.Disarm();
    server.reset();
    return served ? 0 : -1;
  } catch (const std::exception& e) {
    spdlog::error("VEK Server caught excepton: '{}'", e.what());
    return -1;
  } catch (...) {
    spdlog::critical("VEK Server caught an unknown exception");
    return -1;
  }
}
