// An orderly stop ends every thread the server started, before the server object goes: a thread
// left running after the stop may hold the last reference to a connection, and so end the server
// on that very thread, which cannot join itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/CoreServerConfig.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "wire/Vyjson.h"
#include "world/TimeCyclePack.h"
#include "world/TimesyncSystem.h"

namespace vek::test {
namespace {
namespace stop_ends_every_thread_test {

// The threads of this process by id, each with its name.
std::map<std::string, std::string> ThreadsOfThisProcess() {
  std::map<std::string, std::string> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    threads[entry.path().filename().string()] = name;
  }
  return threads;
}

std::string Names(const std::map<std::string, std::string>& threads) {
  std::string names;
  for (const auto& [id, name] : threads) names += " " + id + ":" + name;
  return names;
}

TEST(OrderlyStop, NoThreadOfTheServerOutlivesItsStop) {
  // A sanitizer's runtime starts a thread of its own with the program's first one: it is there
  // before the count.
  std::thread([] {}).join();
  const auto before = ThreadsOfThisProcess();
  WholeServerOptions options;
  options.configure = [](server::CoreServerConfig& config, WholeServer& whole) {
    config.auth.enabled = false;
    // A time cycle to start with, so that the time of day has its thread as well.
    const server::TimeCyclePack pack{"", {{"day", {server::LightingKeyframe{}}}}};
    whole.WriteFile("cycles.json", vyjson::to_json(pack).dump());
    config.lighting.cyclePackFilenames = {(whole.Folder() / "cycles.json").string()};
    config.lighting.startupCycle = "day";
  };
  WholeServer server("the stopped server", options);
  {
    auto client = server.Connect();
    testclient::SignIn(*client, "racer");
  }
  ASSERT_TRUE(server.Services().timesync->Running());
  EXPECT_GT(ThreadsOfThisProcess().size(), before.size());
  server.Stop();
  EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; }))
      << "before the start:" << Names(before) << "\nafter the stop:" << Names(ThreadsOfThisProcess());
}

}  // namespace stop_ends_every_thread_test
}  // namespace
}  // namespace vek::test
