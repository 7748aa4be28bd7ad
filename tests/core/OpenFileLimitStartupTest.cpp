// The real server binary started as a shell starts it, with a soft open-files limit below the hard
// one: it raises the soft limit itself and says so.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace open_file_limit_startup_test {

// The soft and the hard open-files limit of a running process, as the system holds them.
std::pair<std::string, std::string> OpenFilesLimitOf(pid_t pid) {
  const std::string label = "Max open files";
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind(label, 0) != 0) continue;
    std::istringstream values(line.substr(label.size()));
    std::pair<std::string, std::string> soft_and_hard;
    values >> soft_and_hard.first >> soft_and_hard.second;
    return soft_and_hard;
  }
  return {};
}

TEST(OpenFileLimitStartup, TheSoftLimitIsRaisedToTheHardOneAndBothAreLogged) {
  // A hard limit this process may hand down: above its own, only a privileged one could.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t kHard = std::min<rlim_t>(4096, own.rlim_max);
  const rlim_t kSoft = kHard / 4;
  TempFolder root;
  const fs::path run = root.path() / "run";
  fs::create_directory(run);
  Launch launch;
  launch.openFilesLimit = kHard;
  launch.openFilesSoftLimit = kSoft;
  const auto started = StartServing(run, DefaultDocumentOnFreePorts(), launch);
  ServerProcess& server = *started;
  const fs::path log = run / kServerLog;

  const std::string soft = std::to_string(kSoft);
  const std::string hard = std::to_string(kHard);
  EXPECT_NE(ReadFile(log).find("Open files limit: soft " + hard + " (was " + soft + "), hard " + hard),
            std::string::npos)
      << ReadFile(log);
  EXPECT_EQ(OpenFilesLimitOf(server.Pid()), std::make_pair(hard, hard))
      << "soft and hard, as the system holds them";
}

}  // namespace open_file_limit_startup_test
}  // namespace
}  // namespace vek::startup_test
