// The start-up version check against a small versioning service on 127.0.0.1: the question
// itself, then the whole server binary's reaction to each answer.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/UpdateCheck.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace update_check_test {

using vek::server::VersionVerdict;

class FakeVersioningService {
 public:
  FakeVersioningService(int status, std::string body) : status_(status), body_(std::move(body)) {
    // The handler is registered before binding, so it is in place for the first question. It runs
    // on the listening thread.
    server_.Get("/versioning/vek-server", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // The system picks a free port, so the test needs no fixed one. url() and endpoint() report
    // the port chosen here.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() must come before join(): listen_after_bind only returns once the server is stopped, so
  // joining first would wait forever.
  ~FakeVersioningService() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  vek::server::ApiEndpointConfig endpoint() const { return {"127.0.0.1", port_, ""}; }
  int requests() const { return requests_.load(); }

 private:
  int status_;
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the handler increments it on the listening thread while the test thread reads
  // it.
  std::atomic<int> requests_{0};
};

// A port of 127.0.0.1 where nothing listens: one just given back by the system.
std::uint16_t NothingListeningPort() {
  // Binding to port 0 lets the system choose a free port. Closing the acceptor right after leaves
  // that port with no listener, so a connection to it is refused.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

std::string NothingListening() {
  return "http://127.0.0.1:" + std::to_string(NothingListeningPort());
}

// The exact what() text nlohmann::json gives when the body "<html>" fails to parse at its first
// byte. Both tests compare it whole.
const std::string kParseError =
    "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
    "invalid "
    "literal; last read: '<'";

// Asks the fake service once per case. When kind is set, a verdict of that kind is expected. When
// it is nullopt, the question must throw with exactly the text given. The cases show the
// comparison is exact: "TOLM1.1" or " tolm1.1" counts as outdated just like "tolm1.2", and the
// link is needed only when the build is outdated.
TEST(UpdateCheck, AnswersOfTheVersioningService) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<VersionVerdict::Kind> kind;  // nullopt: an error
    std::string text;                          // the error, or the link when outdated
  };
  const std::vector<Case> cases = {
      {"current", 200, R"({"current": "tolm1.1"})", VersionVerdict::Kind::Current, ""},
      {"current, other keys ignored", 200, R"({"current": "tolm1.1", "link": 5, "x": []})",
       VersionVerdict::Kind::Current, ""},
      {"newer", 200, R"({"current": "tolm1.2", "link": "https://example.invalid/dl"})",
       VersionVerdict::Kind::Outdated, "https://example.invalid/dl"},
      {"differs in case", 200, R"({"current": "TOLM1.1", "link": "l"})", VersionVerdict::Kind::Outdated, "l"},
      {"differs by a space", 200, R"({"current": " tolm1.1", "link": "l"})", VersionVerdict::Kind::Outdated,
       "l"},
      {"not found", 404, "", std::nullopt, "Update failure"},
      {"server error", 500, R"({"current": "tolm1.1"})", std::nullopt, "Update failure"},
      {"not JSON", 200, "<html>", std::nullopt, kParseError},
      {"no current", 200, R"({"link": "l"})", std::nullopt,
       "[json.exception.out_of_range.403] key 'current' not found"},
      {"current not a string", 200, R"({"current": 11})", std::nullopt,
       "[json.exception.type_error.302] type must be string, but is number"},
      {"outdated without link", 200, R"({"current": "old"})", std::nullopt,
       "[json.exception.out_of_range.403] key 'link' not found"},
      {"an array", 200, "[]", std::nullopt, "[json.exception.type_error.304] cannot use at() with array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersioningService service(c.status, c.body);
    if (c.kind) {
      const VersionVerdict verdict = vek::server::QueryVersioningService(service.endpoint());
      EXPECT_EQ(verdict.kind, *c.kind);
      if (*c.kind == VersionVerdict::Kind::Outdated) {
        EXPECT_EQ(verdict.link, c.text);
        // The verdict carries the service's version as sent, so "TOLM1.1" comes back unchanged.
        EXPECT_EQ(nlohmann::json::parse(c.body)["current"], verdict.current);
      }
    } else {
      try {
        vek::server::QueryVersioningService(service.endpoint());
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), c.text);
      }
    }
    // Exactly one question per case, whether it ended in a verdict or an error, so a failure is
    // never retried.
    EXPECT_EQ(service.requests(), 1);
  }
}

// A refused connection is not an error. It is an Unreachable verdict whose text names the host and
// port.
TEST(UpdateCheck, AServiceThatCannotBeReachedIsSkipped) {
  const std::uint16_t port = NothingListeningPort();
  const VersionVerdict verdict = vek::server::QueryVersioningService({"127.0.0.1", port, ""});
  EXPECT_EQ(verdict.kind, VersionVerdict::Kind::Unreachable);
  EXPECT_EQ(verdict.unreachable, "connection refused by 127.0.0.1:" + std::to_string(port));
}

// A service that sends its answer's head and then a byte every few seconds holds the start-up no
// longer than one that never answers: the question ends by its deadline and is skipped.
TEST(UpdateCheck, AServiceThatDripsItsAnswerIsSkippedAtTheDeadline) {
  test::HttpBackend service;
  service.DripAnswers();
  const vek::server::ApiEndpointConfig endpoint{"127.0.0.1", service.Port(), ""};
  // Run on its own thread so the test can bound its wait at 90 seconds instead of hanging with the
  // question.
  auto question =
      std::async(std::launch::async, [&endpoint] { return vek::server::QueryVersioningService(endpoint); });
  const bool ended = question.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  // Release comes before get(). Otherwise a question still reading the drip would block get()
  // forever.
  service.Release();  // ends the drip, so that a question still reading it ends and the test does not hang
  const VersionVerdict verdict = question.get();
  EXPECT_TRUE(ended) << "the drip held the question past its deadline";
  EXPECT_EQ(verdict.kind, VersionVerdict::Kind::Unreachable);
}

// An answer past the bound, announced or sent, ends the question as a failure that names it, as a
// body that cannot be read does: the server does not read on to the deadline.
TEST(UpdateCheck, AnAnswerPastTheBoundIsAFailureNamingIt) {
  // Both framings are tried: a declared Content-Length and a chunked stream. Each answer is 16
  // times the bound, so it is over the limit in either case.
  for (const test::Framing framing : {test::Framing::ContentLength, test::Framing::Chunked}) {
    SCOPED_TRACE(framing == test::Framing::Chunked ? "chunked" : "content length");
    test::HttpBackend service;
    service.StreamAnswers({16 * vek::server::kMaxApiAnswerBytes, framing, false});
    const std::string where = "127.0.0.1:" + std::to_string(service.Port());
    try {
      vek::server::QueryVersioningService({"127.0.0.1", service.Port(), ""});
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(),
                "an answer over " + std::to_string(vek::server::kMaxApiAnswerBytes) + " bytes from " + where);
    }
    // Zero streams taken whole shows the client stopped reading once it passed the bound, instead
    // of reading to the end.
    EXPECT_EQ(service.StreamsTakenWhole(), 0U);
  }
}

// WaitForEnter consumes up to and including the first line break, so "later" is still there to
// read. With no line break it reads to the end and leaves the stream at eof.
TEST(UpdateCheck, WaitingForEnterStopsAtTheLineBreakOrTheEnd) {
  std::istringstream line("typed\nlater");
  vek::server::WaitForEnter(line);
  std::string rest;
  std::getline(line, rest);
  EXPECT_EQ(rest, "later");

  std::istringstream ended("no line break");
  vek::server::WaitForEnter(ended);
  EXPECT_TRUE(ended.eof());
}

// The server binary against the fake service.
class UpdateCheckRun : public ::testing::Test {
 protected:
  UpdateCheckRun() : run_(root_.path() / "run"), programs_(root_.path() / "bin") {
    fs::create_directory(run_);
    fs::create_directory(programs_);
    // Stand-ins for every program that could open a page: any of them leaves a mark.
    for (const char* name : {"xdg-open", "gio", "open", "sensible-browser", "x-www-browser", "www-browser",
                             "firefox", "chromium", "sh", "bash"}) {
      const fs::path program = programs_ / name;
      WriteFile(program, "#!/bin/sh\necho \"$0 $*\" >> " + Mark().string() + "\n");
      fs::permissions(program, fs::perms::owner_all);
    }
  }

  fs::path Mark() const { return root_.path() / "launched"; }
  fs::path Log() const { return run_ / "core-server.log"; }

  Launch With(const std::optional<std::string>& url) const {
    Launch launch;
    launch.env["VEK_VERSIONING_URL"] = url;
    const char* path = std::getenv("PATH");
    launch.env["PATH"] = programs_.string() + ":" + (path ? path : "/usr/bin:/bin");
    return launch;
  }

  TempFolder root_;
  fs::path run_;
  fs::path programs_;
};

// Holds "; touch pwned", so if a shell ever ran the link, a pwned file would appear in the run
// folder. The tests check that it does not.
const std::string kLink = "http://127.0.0.1/download; touch pwned";

// The four error lines an outdated build must log, in order. The last one carries the link.
std::vector<std::string> OutdatedLines(const std::string& current) {
  return {"FATAL ERROR: This VEK server executable is outdated! Latest version: " + current,
          "You're going to have to re-download the server executable for your platform",
          "and replace the vek-server file in this folder with the newly downloaded one.",
          "Hit ENTER to open the new server download page: " + kLink};
}

// Each line, prefixed with "[error] ", must be found after the previous match. For example, lines
// {A, B} pass on "…A…B" but fail on "…B…A". ASSERT_NE returns only from this helper, so the
// calling test goes on after a miss.
void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = log.find("[error] " + line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin\n" << log;
    at = found + line.size();
  }
}

// Runs the whole server binary once per answer. Exit code 0 means the server started. Otherwise it
// must exit with 255. "Using GPAuth" in the log appears only in the started case, which shows
// nothing past the check runs when the check fails.
TEST_F(UpdateCheckRun, ServerReactionTable) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    int exitCode;
    std::string consoleLine;  // the error line on the console, when it fails
    std::string current;      // set when the build is outdated
  };
  const std::vector<Case> cases = {
      {"current", 200, R"({"current": "tolm1.1"})", 0, "", ""},
      {"newer", 200, R"({"current": "tolm1.2", "link": ")" + kLink + "\"}", 255, "", "tolm1.2"},
      {"differs in case", 200, R"({"current": "TOLM1.1", "link": ")" + kLink + "\"}", 255, "", "TOLM1.1"},
      {"not found", 404, "", 255, "VEK Server caught excepton: 'Update failure'", ""},
      {"not JSON", 200, "<html>", 255, "VEK Server caught excepton: '" + kParseError + "'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty run folder keeps the log of an earlier case out of this one.
    fs::remove_all(run_);
    fs::create_directory(run_);
    FakeVersioningService service(c.status, c.body);
    const Outcome outcome = RunServer(run_, With(service.url()));
    if (c.exitCode == 0) {
      ASSERT_TRUE(outcome.started) << outcome.console;
    } else {
      ASSERT_TRUE(outcome.exited) << outcome.console;
      EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.console;
    }
    EXPECT_EQ(service.requests(), 1);
    const std::string log = ReadFile(Log());
    // The log must already be open when the check runs, so the outdated lines land in it.
    EXPECT_NE(log.find("Initializing..."), std::string::npos) << "the check runs once the log is open";
    if (!c.consoleLine.empty()) {
      EXPECT_NE(outcome.console.find("[error] " + c.consoleLine), std::string::npos);
    }
    if (c.current.empty()) {
      EXPECT_EQ(log.find("outdated"), std::string::npos) << log;
    } else {
      ExpectLinesInOrder(log, OutdatedLines(c.current));
      EXPECT_EQ(log.find("Using GPAuth"), std::string::npos) << "nothing after the check runs";
    }
    EXPECT_EQ(log.find("Using GPAuth") != std::string::npos, c.exitCode == 0) << log;
    EXPECT_FALSE(fs::exists(Mark())) << ReadFile(Mark());
    EXPECT_FALSE(fs::exists(run_ / "pwned"));
  }
}

// The three cases are an unset URL, an empty URL and a URL where nothing listens. None of them
// stops the start: the first two skip the check, and the refused one is reported and passed over.
TEST_F(UpdateCheckRun, NoServiceMeansNoCheck) {
  for (const std::optional<std::string>& url : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                std::optional<std::string>{NothingListening()}}) {
    // An unset url has no value to print, so "(unset)" names that case.
    SCOPED_TRACE(url.value_or("(unset)"));
    fs::remove_all(run_);
    fs::create_directory(run_);
    const Outcome outcome = RunServer(run_, With(url));
    ASSERT_TRUE(outcome.started) << outcome.console;
    EXPECT_NE(ReadFile(Log()).find("Using GPAuth with method 'local'"), std::string::npos);
  }
}

// The owner reads why the check was skipped, once, naming the step that failed; the start goes on.
TEST_F(UpdateCheckRun, AServiceThatCannotBeReachedIsSkippedWithOneLineSayingWhy) {
  const std::uint16_t port = NothingListeningPort();
  const Outcome outcome = RunServer(run_, With("http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(outcome.started) << outcome.console;
  const std::string log = ReadFile(Log());
  const std::string line =
      "[warning] Update check skipped, no answer from the versioning service: connection refused by 127.0.0.1:" +
      std::to_string(port);
  const std::size_t found = log.find(line);
  ASSERT_NE(found, std::string::npos) << log;
  // Searching past the found line for "Update check" proves the reason is logged only once.
  EXPECT_EQ(log.find("Update check", found + line.size()), std::string::npos) << "more than one line\n"
                                                                              << log;
  // The skip line comes before "Using GPAuth", so it was written during the start-up check.
  EXPECT_LT(found, log.find("Using GPAuth")) << "the line comes from the check at the start";
}

TEST_F(UpdateCheckRun, AMalformedAddressStopsTheStart) {
  const Outcome outcome = RunServer(run_, With("versions.example.invalid/check"));
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_NE(outcome.console.find("VEK Server caught excepton: 'VEK_VERSIONING_URL must hold an address "
                                 "http://host[:port] alone, such as http://10.0.0.5:8080; its value, not "
                                 "repeated here, holds no http:// in front and a path'"),
            std::string::npos)
      << outcome.console;
}

TEST_F(UpdateCheckRun, AnOutdatedServerWaitsForEnterThenExits) {
  FakeVersioningService service(200, R"({"current": "tolm2.0", "link": ")" + kLink + "\"}");
  // Kept running as a process instead of run to its end, so the test can check that it is still
  // waiting before it sends any input.
  ServerProcess server(run_, With(service.url()));
  ASSERT_TRUE(server.WaitForText(Log(), OutdatedLines("tolm2.0").back()));
  EXPECT_TRUE(server.Running()) << "no exit before a line break has been read";
  server.SendInput("\n");
  // Input stays open, so the exit must come from the line break that was read, not from the end of
  // input.
  const Outcome outcome = server.Wait(/*closeInput=*/false);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 255);
  ExpectLinesInOrder(ReadFile(Log()), OutdatedLines("tolm2.0"));
  EXPECT_FALSE(fs::exists(Mark())) << ReadFile(Mark());
  EXPECT_FALSE(fs::exists(run_ / "pwned"));
}

}  // namespace update_check_test
}  // namespace
}  // namespace vek::startup_test
