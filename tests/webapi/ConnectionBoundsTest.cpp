// The web API's bounds on its connections, against a whole server: each bound is shown by a client
// that would take more than it allows, and slow crowds of clients that reconnect when cut leave the
// server information to a fresh address. The descriptor reserve is shown on the real binary with
// a low open-files limit: the game port still takes a player.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawConnection.h"
#include "TricklingCrowd.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace connection_bounds_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kServerInfo = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\n\r\n";
const std::string kHalfHead = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\n";

// Answers in text: each begins with a status line.
std::size_t Answers(const std::string& text) {
  std::size_t count = 0;
  for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1))
    ++count;
  return count;
}

// Whether serverInfo answers a client from the given address, however long a loaded machine takes.
bool ServerInfoAnswers(std::uint16_t port, const std::string& from) {
  auto client = LoopbackHttpClient(port, from);
  client->set_connection_timeout(30s);
  client->set_read_timeout(30s);
  client->set_write_timeout(30s);
  const auto reply = client->Get("/vek/api/v1/serverInfo");
  return reply && reply->status == 200;
}

// "127.<a>.<b>.1": one loopback address per number.
std::vector<std::string> Addresses(int first, int count) {
  std::vector<std::string> addresses;
  for (int i = first; i < first + count; ++i) {
    addresses.push_back("127." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1");
  }
  return addresses;
}

// Room for the crowds a test opens, as a server owner's shell would give.
void RaiseOwnOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

class WebApiBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RaiseOwnOpenFileLimit();
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = false;
    WholeServerOptions options;
    options.web_api_port = 0;
    server_ = std::make_unique<WholeServer>(folder_.path(), config, "the web API server", std::move(options));
  }

  std::uint16_t ApiPort() const { return server_->Services().web_api->Port(); }

  TempFolder folder_;
  std::unique_ptr<WholeServer> server_;
};

struct FramingCase {
  const char* name;
  std::string head;
};

// A request whose body, framed one way, holds a second request, framed the other way: a proxy
// and the server that read it differently see different requests.
TEST_F(WebApiBoundsTest, ARequestFramedTwoWaysGetsOneAnswerAtMostAndItsConnectionCloses) {
  const std::string smuggled = "0\r\n\r\n" + kServerInfo;
  const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
  const std::string post = "POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: vek\r\n";
  const std::string post10 = "POST /vek/api/v1/checkAuth HTTP/1.0\r\nHost: vek\r\nConnection: keep-alive\r\n";
  const std::string get10 = "GET /vek/api/v1/serverInfo HTTP/1.0\r\nHost: vek\r\nConnection: keep-alive\r\n";
  const std::vector<FramingCase> cases = {
      {"length, then chunked", post + length + "Transfer-Encoding: chunked\r\n\r\n"},
      {"chunked, then length", post + "Transfer-Encoding: chunked\r\n" + length + "\r\n"},
      {"gzip", post + "Transfer-Encoding: gzip\r\n\r\n"},
      {"chunked twice in one field", post + "Transfer-Encoding: chunked, chunked\r\n\r\n"},
      {"chunked in two fields", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"two different lengths", post + "Content-Length: 5\r\n" + length + "\r\n"},
      // The old version knows no chunks: its body ends with the connection, which must close.
      {"chunked, old version", post10 + "Transfer-Encoding: chunked\r\n\r\n"},
      {"chunked, old version, serverInfo", get10 + "Transfer-Encoding: chunked\r\n\r\n"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(ApiPort(), "127.0.0.1");
    ASSERT_TRUE(connection.Send(c.head + smuggled));
    std::string text;
    EXPECT_TRUE(connection.ReadUntilClosed(text)) << "the connection closes";
    EXPECT_LE(Answers(text), 1u) << text;
    if (Answers(text) == 1) EXPECT_EQ(text.rfind("HTTP/1.1 400 ", 0), 0u) << text;
    EXPECT_EQ(text.find("GPA not active"), std::string::npos) << "the request reached no route: " << text;
  }
}

struct SizeCase {
  const char* name;
  std::string request;
  // The status line the answer begins with.
  std::string status;
  // Text the answer holds besides, if any.
  std::string holds;
};

// A whole request head of the given size, padded with one header line.
std::string HeadOfSize(std::size_t size) {
  const std::string start = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\nConnection: close\r\n";
  const std::string pad = "X-Pad: ";
  return start + pad + std::string(size - start.size() - pad.size() - 4, 'a') + "\r\n\r\n";
}

// A whole request head with the given number of header fields, each of them tiny.
std::string HeadWithFields(std::size_t fields) {
  std::string head = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\nConnection: close\r\n";
  for (std::size_t i = 2; i < fields; ++i) head += "a:b\r\n";
  return head + "\r\n";
}

// A body of the given size, framed by its length.
std::string BodyByLength(const std::string& head, std::size_t size) {
  return head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'a');
}

// A body of the given size in one chunk.
std::string BodyInOneChunk(const std::string& head, std::size_t size) {
  char chunk_size[32];
  std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", size);
  return head + "Transfer-Encoding: chunked\r\n\r\n" + chunk_size + std::string(size, 'a') + "\r\n0\r\n\r\n";
}

// Just within and just beyond each size bound, so that a looser bound anywhere else (a buffer,
// the library's defaults) cannot stand in for it, nor a tighter one refuse what it allows. With
// sign-ins off, the account check answers any body that reaches it with a 400 of its own, never
// with its own refusal of a body too large for it.
TEST_F(WebApiBoundsTest, RequestsJustBeyondTheSizeBoundsAreRefused) {
  const std::string post = "POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: vek\r\nConnection: close\r\n";
  const std::size_t over_body = server::kMaxRequestBodyBytes + 100;
  const std::string reached = "GPA not active";
  const std::vector<SizeCase> cases = {
      {"head within", HeadOfSize(server::kMaxRequestHeadBytes - 512), "HTTP/1.1 200 ", ""},
      {"head beyond", HeadOfSize(server::kMaxRequestHeadBytes + 512), "HTTP/1.1 431 ", ""},
      {"fields within", HeadWithFields(server::kMaxRequestHeaderFields), "HTTP/1.1 200 ", ""},
      {"fields beyond", HeadWithFields(server::kMaxRequestHeaderFields + 1), "HTTP/1.1 431 ", ""},
      {"body within, by length", BodyByLength(post, server::kMaxRequestBodyBytes), "HTTP/1.1 400 ", reached},
      {"body beyond, by length", BodyByLength(post, over_body), "HTTP/1.1 413 ", ""},
      // The chunk's framing counts too.
      {"body within, chunked", BodyInOneChunk(post, server::kMaxRequestBodyBytes - 100), "HTTP/1.1 400 ",
       reached},
      {"body beyond, chunked", BodyInOneChunk(post, over_body), "HTTP/1.1 413 ", ""},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(ApiPort(), "127.0.0.1");
    connection.Send(c.request);
    std::string text;
    EXPECT_TRUE(connection.ReadUntilClosed(text));
    EXPECT_EQ(text.rfind(c.status, 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find(c.holds), std::string::npos) << text.substr(0, 200);
  }
}

TEST_F(WebApiBoundsTest, AnIdleConnectionIsClosed) {
  {
    SCOPED_TRACE("nothing sent");
    RawConnection connection(ApiPort(), "127.0.0.1");
    std::string text;
    EXPECT_TRUE(connection.ReadUntilClosed(text));
    EXPECT_EQ(text, "");
  }
  {
    SCOPED_TRACE("after an answer");
    RawConnection connection(ApiPort(), "127.0.0.1");
    ASSERT_TRUE(connection.Send(kServerInfo));
    std::string text;
    EXPECT_TRUE(connection.ReadUntilClosed(text));
    EXPECT_EQ(Answers(text), 1u) << text;
  }
}

// One header line a second, for far longer than a request may take: each line goes once the
// server has had a second to cut the connection and has not.
TEST_F(WebApiBoundsTest, ARequestThatTricklesInIsCutAtItsDeadline) {
  RawConnection connection(ApiPort(), "127.0.0.1");
  bool open = connection.Send(kHalfHead);
  for (int line = 0; open && line < 60 && !connection.Answered(1s); ++line) {
    open = connection.Send("X-Trickle: " + std::to_string(line) + "\r\n");
  }
  EXPECT_TRUE(!open || connection.Answered()) << "cut before the client gave up";
  std::string text;
  EXPECT_TRUE(connection.ReadUntilClosed(text));
  EXPECT_EQ(Answers(text), 0u) << text;
}

TEST_F(WebApiBoundsTest, AConnectionServesABoundedNumberOfRequests) {
  RawConnection connection(ApiPort(), "127.0.0.1");
  std::size_t answered = 0;
  std::string text;
  for (std::size_t i = 0; i < server::kMaxRequestsPerConnection + 5; ++i) {
    if (!connection.Send(kServerInfo)) break;
    // Each answer before the next request: the server sees one request at a time. A serverInfo
    // answer ends its JSON body with a brace.
    char buffer[4096];
    bool ended = false;
    while (Answers(text) == answered || text.back() != '}') {
      const ssize_t n = ::recv(connection.Fd(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended = true;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (ended) break;
    answered = Answers(text);
    if (text.find("Connection: close") != std::string::npos) break;
  }
  EXPECT_EQ(answered, server::kMaxRequestsPerConnection);
  EXPECT_TRUE(connection.ReadUntilClosed(text)) << "closed after its last answer";
  EXPECT_EQ(Answers(text), server::kMaxRequestsPerConnection);
}

TEST_F(WebApiBoundsTest, AConnectionBeyondItsAddressesBoundIsClosedAtOnce) {
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < server::kMaxConnectionsPerAddress; ++i) {
    held.push_back(std::make_unique<RawConnection>(ApiPort(), "127.0.0.5"));
    ASSERT_TRUE(held.back()->Send(kHalfHead));
  }
  RawConnection beyond(ApiPort(), "127.0.0.5");
  beyond.Send(kServerInfo);
  std::string text;
  EXPECT_TRUE(beyond.ReadUntilClosed(text));
  EXPECT_EQ(text, "") << "closed without an answer";
  EXPECT_TRUE(ServerInfoAnswers(ApiPort(), "127.0.0.6")) << "another address is served";
  EXPECT_TRUE(
      server_->WaitForLogLine("WebApiServer: Refused 1 connection(s) beyond the 8 an address may hold"));
}

// The crowd holds every connection its addresses may have, all the time; none of them ever
// finishes a request. Fresh addresses keep asking until the whole crowd has been cut at its
// deadline and has come back, as the moments of cutting and reconnecting must leave room too.
TEST_F(WebApiBoundsTest, ACrowdOfSlowAddressesLeavesServerInfoToAFreshOne) {
  constexpr int kAddresses = 64;
  constexpr std::size_t kCrowd = kAddresses * server::kMaxConnectionsPerAddress;
  TricklingCrowd crowd(ApiPort(), Addresses(256, kAddresses), server::kMaxConnectionsPerAddress);
  ASSERT_TRUE(WaitFor([&] { return crowd.Opened() >= kCrowd; }, 120s));
  // Five at once, then one each time another eighth of the crowd has been cut.
  int asked = 0;
  std::size_t next_ask_at_cuts = 0;
  const auto ask = [&] {
    if (asked < 5 || crowd.Cut() >= next_ask_at_cuts) {
      const std::string from = Addresses(200 * 256 + asked++, 1).front();
      EXPECT_TRUE(ServerInfoAnswers(ApiPort(), from)) << from;
      next_ask_at_cuts = crowd.Cut() + kCrowd / 8;
    }
    return asked >= 5 && crowd.Cut() >= kCrowd && crowd.Opened() >= 2 * kCrowd;
  };
  EXPECT_TRUE(WaitFor(ask, 120s)) << "the crowd was cut " << crowd.Cut() << " times";
}

// The real binary with the usual open-files limit, which it cannot raise.
class LowDescriptorLimitTest : public ::testing::Test {
 protected:
  static constexpr rlim_t kLimit = 1024;

  void SetUp() override { StartServer(kLimit); }

  void StartServer(rlim_t limit) {
    RaiseOwnOpenFileLimit();
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = false;
    config.purgatory.enabled = false;
    game_port_ = config.multiplayer.gamePort = ReservedPort();
    do {
      api_port_ = ReservedPort();
    } while (api_port_ == game_port_);
    config.webapi.apiPort = api_port_;
    startup_test::Launch launch;
    launch.openFilesLimit = limit;
    process_ =
        startup_test::StartServing(folder_.path(), nlohmann::json::parse(ConfigDocumentText(config)), launch);
  }

  fs::path LogFile() const { return folder_.path() / "core-server.log"; }
  // The descriptors the server holds now.
  std::size_t OpenDescriptors() const { return OpenDescriptorsOf(process_->Pid()); }
  std::string Log() const { return startup_test::ReadFile(LogFile()); }

  // A player signs in on the game port.
  void SignInPlayer() {
    testclient::TestClient player("127.0.0.1", game_port_);
    EXPECT_NO_THROW(testclient::SignIn(player, "player"));
  }

  TempFolder folder_;
  std::uint16_t game_port_ = 0;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<startup_test::ServerProcess> process_;
};

TEST_F(LowDescriptorLimitTest, IdleAndSlowConnectionsLeaveDescriptorsForThePlayers) {
  TricklingCrowd crowd(api_port_, Addresses(256, 4), server::kMaxConnectionsPerAddress);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 1100; ++i) idle.push_back(std::make_unique<RawConnection>(api_port_, "127.0.0.9"));
  SignInPlayer();
  EXPECT_TRUE(ServerInfoAnswers(api_port_, "127.0.0.10"));
  EXPECT_EQ(Log().find("accept() failed"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Open files limit: soft 1024 (was 1024), hard 1024"), std::string::npos) << Log();
}

// More slow connections than the web API may hold in all under this limit: the oldest of them make
// room, and a fresh address is still served.
TEST_F(LowDescriptorLimitTest, TheOldestWaitingConnectionMakesRoomForANewOne) {
  constexpr int kAddresses = 100;
  TricklingCrowd crowd(api_port_, Addresses(256, kAddresses), server::kMaxConnectionsPerAddress);
  ASSERT_TRUE(
      WaitFor([&] { return crowd.Opened() >= kAddresses * server::kMaxConnectionsPerAddress; }, 120s));
  EXPECT_TRUE(ServerInfoAnswers(api_port_, "127.0.0.10"));
  EXPECT_TRUE(WaitFor([&] {
    return Log().find("connection(s) still waiting for a request to make room") != std::string::npos;
  })) << Log();
  SignInPlayer();
  EXPECT_EQ(Log().find("accept() failed"), std::string::npos) << Log();
}

// Players already hold over half the descriptors, so the web API's own bound (half the limit) no longer
// keeps it below the limit: only the reserve leaves the game port room for one more player while a
// crowd of web clients waits to be served.
class ScarceDescriptorsTest : public LowDescriptorLimitTest {
 protected:
  static constexpr rlim_t kScarceLimit = 256;

  void SetUp() override { StartServer(kScarceLimit); }
};

TEST_F(ScarceDescriptorsTest, TheWebApiStopsAcceptingBeforeThePlayersLoseTheirReserve) {
  // The server with its players holds more than half the limit, by more than the accepts taken
  // between two counts of the descriptors.
  const std::size_t held_with_players = kScarceLimit / 2 + server::kAcceptsPerDescriptorCount;
  std::vector<std::unique_ptr<RawConnection>> players;
  while (OpenDescriptors() < held_with_players) {
    const std::size_t before = OpenDescriptors();
    players.push_back(std::make_unique<RawConnection>(game_port_, "127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() > before; })) << "the game port took the connection";
  }
  // Enough to take every descriptor left, all of them within the web API's own bounds; those it
  // does not take wait in its backlog.
  const std::size_t addresses = (kScarceLimit - held_with_players) / server::kMaxConnectionsPerAddress + 2;
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (const std::string& from : Addresses(256, static_cast<int>(addresses))) {
    for (std::size_t i = 0; i < server::kMaxConnectionsPerAddress; ++i) {
      crowd.push_back(std::make_unique<RawConnection>(api_port_, from));
      crowd.back()->Send(kHalfHead);
    }
  }
  // Until the web API stops accepting, or takes more than the reserve would ever let it (or the
  // server ends for want of descriptors).
  const std::string stopped = "WebApiServer: Accepting no connections while descriptors are short";
  const std::size_t beyond_reserve = kScarceLimit - kScarceLimit / 8;
  const auto stopped_or_beyond = [&] {
    return Log().find(stopped) != std::string::npos || OpenDescriptors() > beyond_reserve ||
           !process_->Running();
  };
  ASSERT_TRUE(WaitFor(stopped_or_beyond)) << OpenDescriptors() << " descriptors open";
  ASSERT_TRUE(process_->Running()) << startup_test::ReadFile(process_->ConsoleFile());
  SignInPlayer();
  EXPECT_NE(Log().find(stopped), std::string::npos) << Log();
  EXPECT_EQ(Log().find("accept() failed"), std::string::npos) << Log();
}

}  // namespace connection_bounds_test
}  // namespace
}  // namespace vek::test
