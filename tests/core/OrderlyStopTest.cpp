// The real server binary stopped by a signal after its owner has edited the configuration file
// while it ran (the routine way to change the configuration: edit, then restart): the edit
// outlives the stop, the server, with no change of its own to write, has no warning about it, and
// the log ends with the stop and its exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace orderly_stop_test {

using nlohmann::json;

const std::string kConfig = "core-server.json";
const std::string kLog = "core-server.log";
const std::string kStoppedLine = "] [info] VEK Server stopped with exit code 0";

// The default file on ports free now, written compact so that the server's own writing shows.
json RunnableDocument() {
  return DefaultDocumentOnFreePorts();
}

TEST(OrderlyStop, AnEditMadeWhileRunningOutlivesTheStop) {
  struct Case {
    int signal;
    bool edit;
  };
  for (const Case& c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.edit ? " after an edit" : " without an edit"));
    TempFolder root;
    const fs::path run = root.path() / "run";
    fs::create_directory(run);
    const json original = RunnableDocument();
    const auto started = StartServing(run, original);
    ServerProcess& server = *started;

    json edited = original;
    edited["multiplayer"]["serverDescription"] = "the owner's edit";
    const std::string edit = edited.dump(2);
    if (c.edit) WriteFile(run / kConfig, edit);
    ASSERT_EQ(::kill(server.Pid(), c.signal), 0);
    const Outcome outcome = server.Wait(false);
    ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.console;

    const std::string log = ReadFile(run / kLog);
    EXPECT_EQ(Count(log, "Received signal " + std::to_string(c.signal) + "; shutting down"), 1u) << log;
    EXPECT_TRUE(LastLine(log).ends_with(kStoppedLine)) << log;
    EXPECT_EQ(Count(log, kStoppedLine), 1u) << log;
    EXPECT_EQ(Count(log, "was changed while the server ran"), 0u) << log;
    if (c.edit) {
      EXPECT_EQ(ReadFile(run / kConfig), edit);
    } else {
      EXPECT_EQ(ReadFile(run / kConfig), original.dump(4)) << "written back in the server's own form";
    }
  }
}

}  // namespace orderly_stop_test
}  // namespace
}  // namespace vek::startup_test
