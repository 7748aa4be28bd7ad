// vek-abuse: drives a running game server on 127.0.0.1 with bounded abuse and checks that it
// keeps serving, drops what it must and gives its memory back. Exit code 0 when every check
// passed, 1 when one failed, 2 on a usage error.
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include "abuse/AbuseRunner.h"

namespace po = boost::program_options;
using vek::abuse::AbuseOptions;

namespace {

// Takes the game port and the packet time-out from the server's configuration file.
void ReadServerConfig(const std::string& path, AbuseOptions& options) {
  // Any missing key makes json's at throw, and so does a missing file. main turns either into a
  // usage error with exit code 2.
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  const nlohmann::json config = nlohmann::json::parse(in);
  options.port = config.at("multiplayer").at("gamePort").get<std::uint16_t>();
  const auto& purgatory = config.at("purgatory");
  // With purgatory disabled the time-out is cleared, even one set earlier, so no time-out window
  // is assumed unless --timeout-seconds sets one later.
  if (purgatory.at("enabled").get<bool>()) {
    options.timeout_seconds = purgatory.at("timeoutSeconds").get<int>();
  } else {
    options.timeout_seconds.reset();
  }
}

}  // namespace

// The config file is read before the single flags, so --port and --timeout-seconds override what
// it gives. Any exception while parsing or checking options ends the tool with 2.
int main(int argc, char** argv) {
  // A server that closes while the tool writes must not end the tool.
  std::signal(SIGPIPE, SIG_IGN);
  AbuseOptions options;
  try {
    po::options_description described(
        "vek-abuse: abuse a game server on 127.0.0.1 and check that it holds.\nRuns every scenario in turn, or only those named by their flags.\nOptions");
    described.add_options()("help", "this text")(
        "config", po::value<std::string>(),
        "the server's configuration file: game port and packet time-out from it")(
        "port", po::value<std::uint16_t>(), "the game port (over --config)")(
        "pid", po::value<int>(), "the server's process id: its memory and sockets are checked")(
        "timeout-seconds", po::value<int>(), "the server's packet time-out (over --config)")(
        "short", "small counts, for tests (the default is the full run)")(
        "seed", po::value<std::uint64_t>()->default_value(1), "seed of the random bytes")(
        "grace-ms", po::value<int>(), "added to the time-out window")(
        "settle-ms", po::value<int>(), "how long the server may take to give memory and sockets back")(
        "rss-slack-mb", po::value<double>(), "memory the server may keep after a scenario");
    // Adds one bare flag per scenario, named as ScenarioName gives it. The same names are looked
    // up again further down to pick the scenarios.
    for (const auto scenario : vek::abuse::kAllScenarios) {
      const std::string name(vek::abuse::ScenarioName(scenario));
      described.add_options()(name.c_str(), ("run the " + name + " scenario").c_str());
    }
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, described), values);
    po::notify(values);
    if (values.count("help") != 0) {
      std::cout << described << '\n';
      return 0;
    }
    if (values.count("config") != 0) ReadServerConfig(values["config"].as<std::string>(), options);
    if (values.count("port") != 0) options.port = values["port"].as<std::uint16_t>();
    // A port of 0 here means neither --port nor --config supplied one.
    if (options.port == 0) throw std::runtime_error("the game port is needed: --port or --config");
    if (values.count("pid") != 0) options.pid = values["pid"].as<int>();
    if (values.count("timeout-seconds") != 0) options.timeout_seconds = values["timeout-seconds"].as<int>();
    // Only a time-out that is set is checked; having none at all is accepted.
    if (options.timeout_seconds && *options.timeout_seconds <= 0) {
      // The server then drops every connection at once: there is no window to check.
      throw std::runtime_error("a time-out of at least 1 s is needed");
    }
    options.counts = values.count("short") != 0 ? vek::abuse::ShortCounts() : vek::abuse::FullCounts();
    // The seed always has a value through its default of 1, and the same seed repeats the same
    // random bytes.
    options.seed = values["seed"].as<std::uint64_t>();
    if (values.count("grace-ms") != 0)
      options.grace = std::chrono::milliseconds(values["grace-ms"].as<int>());
    if (values.count("settle-ms") != 0)
      options.settle = std::chrono::milliseconds(values["settle-ms"].as<int>());
    if (values.count("rss-slack-mb") != 0) {
      // Megabytes are converted to bytes, e.g. 1.5 gives 1 572 864.
      options.rss_slack_bytes = static_cast<std::size_t>(values["rss-slack-mb"].as<double>() * 1024 * 1024);
    }
    std::vector<vek::abuse::Scenario> chosen;
    for (const auto scenario : vek::abuse::kAllScenarios) {
      if (values.count(std::string(vek::abuse::ScenarioName(scenario))) != 0) chosen.push_back(scenario);
    }
    // Without any scenario flag, options.scenarios keeps the value AbuseOptions starts with.
    if (!chosen.empty()) options.scenarios = chosen;
  } catch (const std::exception& e) {
    std::cerr << "vek-abuse: " << e.what() << " (see --help)\n";
    return 2;
  }

  try {
    vek::abuse::AbuseRunner runner(options, std::cout);
    // Exit code 1 covers both a failed check and an exception inside the runner.
    return vek::abuse::AllPassed(runner.Run()) ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "vek-abuse: " << e.what() << '\n';
    return 1;
  }
}
