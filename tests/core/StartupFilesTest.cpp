// The real server binary and the files it starts from: a configuration it cannot read, a server
// password that cannot match, ports that clash, the log's mode and the locks on what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"
#include "support/UnixSocketFile.h"

namespace vek::startup_test {
namespace {
namespace startup_files_test {

using nlohmann::json;

const std::string kConfig = "core-server.json";
const std::string kLog = "core-server.log";
const std::string kFolderLockFile = "vek-server.lock";
// The user a dropped server runs as.
constexpr uid_t kNobody = 65534;

std::string CaughtLine(const std::string& message) {
  return "[error] VEK Server caught excepton: '" + message + "'";
}

struct FileIdentity {
  ino_t inode = 0;
  std::string content;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, ReadFile(path)};
}

class StartupFiles : public ::testing::Test {
 protected:
  StartupFiles() : run_(root_.path() / "run") { fs::create_directory(run_); }

  fs::path File(const std::string& name) const { return run_ / name; }
  std::string Log() const { return ReadFile(File(kLog)); }
  // The default document on free ports, changed as asked, as the configuration file.
  json WriteConfig(const std::function<void(json&)>& change = {}) {
    json document = DefaultDocumentOnFreePorts();
    if (change) change(document);
    WriteFile(File(kConfig), document.dump(4));
    return document;
  }

  TempFolder root_;
  fs::path run_;
};

// A file that is there but cannot be read is never taken for a first start: the owner would get
// a server on the default ports with the default passwords, saying nothing.
TEST_F(StartupFiles, AConfigurationThatCannotBeReadStopsTheStartNamingTheFileAndTheReason) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> lay;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, "Is a directory"},
      {"a broken link", [](const fs::path& path) { fs::create_symlink("gone.json", path); },
       "No such file or directory"},
      {"a link to itself", [](const fs::path& path) { fs::create_symlink(path.filename(), path); },
       "Too many levels of symbolic links"},
      // Opening a pipe for reading waits for a writer: the start must not wait with it.
      {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "it is a named pipe, not a regular file"},
      {"a socket", [](const fs::path& path) { test::BindUnixSocket(path); },
       "it is a socket, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run_);
    fs::create_directory(run_);
    c.lay(File(kConfig));
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255);
    const std::string line =
        CaughtLine("vek::ConfigFile.ctor => Can't read config file ./core-server.json: '" + c.reason + "'");
    EXPECT_NE(outcome.console.find(line), std::string::npos) << outcome.console;
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    const fs::file_status left = fs::symlink_status(File(kConfig));
    EXPECT_TRUE(fs::is_symlink(left) || fs::is_directory(left) || fs::is_fifo(left) || fs::is_socket(left))
        << "left as it was";
    EXPECT_EQ(Count(Log(), "Initializing..."), 0u) << Log();
  }
}

// The upgrade that went wrong: the file written back by a start as root, and the service's own
// user can no longer read it.
TEST_F(StartupFiles, AConfigurationItsUserMayNotReadStopsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start the server as another user";
  const json document = WriteConfig();
  fs::permissions(File(kConfig), fs::perms(0600));
  fs::permissions(root_.path(), fs::perms(0755));
  fs::permissions(run_, fs::perms(0777));
  Launch launch;
  launch.user = kNobody;
  const Outcome outcome = RunServer(run_, launch);
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_NE(outcome.console.find(CaughtLine(
                "vek::ConfigFile.ctor => Can't read config file ./core-server.json: 'Permission denied'")),
            std::string::npos)
      << outcome.console;
  EXPECT_EQ(ReadFile(File(kConfig)), document.dump(4));
}

// The file wants the password's SHA-256: the password itself, or anything else, can never match.
TEST_F(StartupFiles, AServerPasswordThatIsNotADigestIsAnErrorAtStart) {
  const std::string digest = "2ab96390c7dbe3439de74d0c9b0b1767ab6b1e23e1f2c1e9e44f4a1e7b6d6d6e";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string value;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"", false},
      {digest, false},
      {"hunter2", true},
      {upper, true},
      {digest.substr(1), true},
      {digest + "0", true},
      {digest.substr(1) + "g", true},
  };
  const std::string line =
      "[error] multiplayer.serverPassword must be the SHA-256 of the server password as 64 lower-case hex "
      "digits "
      "(printf '%s' 'the password' | sha256sum), not the password itself: no password a player sends matches "
      "it";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove_all(run_);
    fs::create_directory(run_);
    WriteConfig([&](json& d) {
      d["auth"]["enabled"] = false;
      d["multiplayer"]["passwordProtected"] = true;
      d["multiplayer"]["serverPassword"] = c.value;
    });
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.started) << outcome.console;
    EXPECT_EQ(Count(Log(), line), c.refused ? 1u : 0u) << Log();
    EXPECT_EQ(Count(Log(), "serverPassword"), c.refused ? 1u : 0u) << Log();
  }
}

TEST_F(StartupFiles, TheGameAndTheWebApiOnOnePortIsAConfigurationError) {
  const json document = WriteConfig([](json& d) { d["webapi"]["apiPort"] = d["multiplayer"]["gamePort"]; });
  const std::string port = std::to_string(document["multiplayer"]["gamePort"].get<int>());
  const Outcome outcome = RunServer(run_);
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_EQ(outcome.exitCode, 255);
  const std::string line = CaughtLine(
      "vek::ConfigFile.ctor => Can't parse config file ./core-server.json: "
      "'key 'webapi.apiPort' must differ from multiplayer.gamePort, not " +
      port + " as well: the game and the web API cannot share a TCP port'");
  EXPECT_NE(outcome.console.find(line), std::string::npos) << outcome.console;
  EXPECT_EQ(ReadFile(File(kConfig)), document.dump(4));
}

// A port another program holds: the line names it, and which of the server's listeners wanted it.
TEST_F(StartupFiles, APortThatIsTakenIsNamedWithItsListener) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::tcp::v4(), 0});
  const std::uint16_t taken = holder.local_endpoint().port();
  const auto server = StartServing(run_, WriteConfig([&](json& d) { d["webapi"]["apiPort"] = taken; }));
  EXPECT_NE(Log().find("[error] web API port " + std::to_string(taken) + ": bind: Address already in use"),
            std::string::npos)
      << Log();
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The log holds players' addresses: nobody outside the server's group reads it.
TEST_F(StartupFiles, TheLogItCreatesIsReadableByItsOwnerAndGroupOnly) {
  WriteConfig();
  const mode_t before = ::umask(0);
  const Outcome outcome = RunServer(run_);
  ::umask(before);
  ASSERT_TRUE(outcome.started) << outcome.console;
  EXPECT_EQ(ModeOf(File(kLog)), 0640u);
}

// A lock file planted as a link must not make the server write its process id through it; the
// refusal says what is there instead of a lock file.
TEST_F(StartupFiles, ALockFileThatIsNotARegularFileIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> lay;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"a link to the configuration", [](const fs::path& path) { fs::create_symlink(kConfig, path); },
       "symbolic link"},
      {"a link to nothing", [](const fs::path& path) { fs::create_symlink("planted", path); },
       "symbolic link"},
      {"a pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "named pipe"},
      // Opening a socket fails with "No such device or address", which would name no lock file.
      {"a socket", [](const fs::path& path) { test::BindUnixSocket(path); }, "socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run_);
    fs::create_directory(run_);
    const json document = WriteConfig();
    c.lay(File(kFolderLockFile));
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(outcome.console.find("The lock file vek-server.lock is not a regular file; remove it and start "
                                   "again (it is a " +
                                   c.kind + ")"),
              std::string::npos)
        << outcome.console;
    EXPECT_EQ(ReadFile(File(kConfig)), document.dump(4));
    EXPECT_FALSE(fs::exists(File("planted")));
    EXPECT_FALSE(fs::exists(File(kLog)));
    const fs::file_status left = fs::symlink_status(File(kFolderLockFile));
    EXPECT_TRUE(fs::is_symlink(left) || fs::is_fifo(left) || fs::is_socket(left)) << "left as it was";
  }
}

// Started from another folder but pointed at a running server's configuration and log: the second
// server writes nothing into either, not even its own stop line.
TEST_F(StartupFiles, ASecondServerPointedAtARunningServersFilesWritesNothingIntoThem) {
  const auto started = StartServing(run_, WriteConfig());
  ServerProcess& first = *started;

  const fs::path other = root_.path() / "other";
  fs::create_directory(other);
  const fs::path config = fs::canonical(File(kConfig));
  const fs::path log = fs::canonical(File(kLog));
  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path refused;
  };
  const std::vector<Case> cases = {
      {"both", {"--config-path", config.string(), "--log-path", log.string()}, config},
      {"the log only", {"--log-path", log.string()}, log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileIdentity config_before = IdentityOf(config);
    const FileIdentity log_before = IdentityOf(log);
    Launch launch;
    launch.args = c.args;
    const Outcome outcome = RunServer(other, launch);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(
        outcome.console.find("A server (pid " + std::to_string(first.Pid()) + ") already uses " +
                             c.refused.string() + "; stop it first, or give this one a file of its own"),
        std::string::npos)
        << outcome.console;
    EXPECT_EQ(IdentityOf(config), config_before);
    EXPECT_EQ(IdentityOf(log), log_before);
  }
  EXPECT_TRUE(first.Running());
}

// The configuration and the log given as one file (or a link to it), or a configuration whose lock
// is the folder's: the refusal says so, and does not name the server's own process as another
// server.
TEST_F(StartupFiles, TwoOfTheServersOwnFilesGivenAsOneAreRefusedAsSuch) {
  const json document = WriteConfig();
  fs::create_symlink(kConfig, File("link.json"));
  const fs::path config = fs::canonical(File(kConfig));
  const std::string same_file = "[error] --config-path and --log-path name the same file " + config.string() +
                                "; give the log a file of its own";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"one path twice", {"--config-path", kConfig, "--log-path", kConfig}, same_file},
      {"two spellings", {"--config-path", "./" + kConfig, "--log-path", "../run/" + kConfig}, same_file},
      {"a link to it", {"--config-path", kConfig, "--log-path", "link.json"}, same_file},
      {"a configuration locked as the folder is",
       {"--config-path", "vek-server"},
       "[error] " + (fs::canonical(run_) / "vek-server").string() + " shares its lock " +
           (fs::canonical(run_) / kFolderLockFile).string() +
           " with another file of this server; give each option a file of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.args = c.args;
    const Outcome outcome = RunServer(run_, launch);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(outcome.console.find(c.line), std::string::npos) << outcome.console;
    EXPECT_EQ(Count(outcome.console, "(pid "), 0u) << outcome.console;
    EXPECT_EQ(ReadFile(File(kConfig)), document.dump(4));
    EXPECT_FALSE(fs::exists(File("vek-server")));
  }
}

// As under /var/log: the folder belongs to root and only the log file to the service's user, so no
// lock file can be made beside the log. A second server pointed at that log still writes nothing
// into it.
TEST_F(StartupFiles, ALogInAFolderItsUserCannotWriteIsGuardedToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give the log file to another user";
  fs::permissions(root_.path(), fs::perms(0755));
  const fs::path logs = root_.path() / "logs";
  fs::create_directory(logs);
  fs::permissions(logs, fs::perms(0755));
  const fs::path log = logs / kLog;
  WriteFile(log, "");
  ASSERT_EQ(::chown(log.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
  // Each server in a folder of its own, on ports of its own.
  const auto server_folder = [&](const std::string& name) {
    const fs::path folder = root_.path() / name;
    fs::create_directories(folder / "races");
    WriteFile(folder / kConfig, DefaultDocumentOnFreePorts().dump(4));
    for (const fs::path& path : {folder, folder / "races", folder / fs::path(kConfig)}) {
      EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    return folder;
  };
  Launch launch;
  launch.user = kNobody;
  launch.args = {"--log-path", log.string()};

  ServerProcess first(server_folder("first"), launch);
  ASSERT_TRUE(first.WaitForText(log, kStartingUpLine)) << ReadFile(first.ConsoleFile());
  EXPECT_FALSE(fs::exists(logs / (kLog + ".lock")));
  const FileIdentity before = IdentityOf(log);

  const Outcome second = RunServer(server_folder("second"), launch);
  ASSERT_TRUE(second.exited) << second.console;
  EXPECT_EQ(second.exitCode, 255);
  EXPECT_NE(second.console.find("A server (pid " + std::to_string(first.Pid()) + ") already uses " +
                                log.string() + "; stop it first, or give this one a file of its own"),
            std::string::npos)
      << second.console;
  EXPECT_EQ(IdentityOf(log), before);
  EXPECT_TRUE(first.Running());
}

}  // namespace startup_files_test
}  // namespace
}  // namespace vek::startup_test
