// The backend HTTP client against a backend on 127.0.0.1 that never takes the connection, that
// drips its answer, that sends one past the bound or a head that never ends, and the encoding of
// the names it puts into paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "core/ApiClient.h"
#include "support/FreePort.h"
#include "support/FullListener.h"
#include "support/HostileBackend.h"
#include "support/HttpBackend.h"
#include "support/WaitFor.h"

namespace vek::server {
namespace {
namespace api_client_test {

// Far below the HTTP library's own connect time-out of 300 s, far above the client's.
constexpr std::chrono::seconds kGenerousWait{90};

using test::FullListener;

TEST(ApiClient, PathSegmentsKeepOnlyUnreservedCharactersAndNeverFormADotSegment) {
  const struct {
    const char* text;
    const char* encoded;
  } table[] = {
      {"Alice-9_x.y~", "Alice-9_x.y~"},
      {"@[`{", "%40%5B%60%7B"},  // the neighbours of the letters are no letters
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a/b", "a%2Fb"},
      {"?&=#", "%3F%26%3D%23"},
      {"100%", "100%25"},
      {"a b+", "a%20b%2B"},
      {"\xE5\x90\x8D", "%E5%90%8D"},
      {"", ""},
  };
  for (const auto& row : table) EXPECT_EQ(EncodePathSegment(row.text), row.encoded) << row.text;
}

TEST(ApiClient, DeadBackendEndsTheRequestWithTheLibrarysConnectError) {
  FullListener backend;
  const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.port(), "token"});
  auto request = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
  const bool ended = request.wait_for(kGenerousWait) == std::future_status::ready;
  backend.Close();  // so that a request still connecting ends and the test does not hang
  const ApiResult result = request.get();

  EXPECT_TRUE(ended) << "the request waited on the HTTP library's own connect time-out";
  EXPECT_FALSE(result.response.has_value());
  // What the career service shows after "HTTP request failed - ".
  EXPECT_EQ(result.error_name, "ConnectionTimeout");
  EXPECT_EQ(result.failure, ApiFailure::ConnectTimeout);
  EXPECT_EQ(client.DescribeFailure(result),
            "no connection to 127.0.0.1:" + std::to_string(backend.port()) + " within " +
                std::to_string(std::min(ApiTimeouts{}.connect, ApiTimeouts{}.deadline).count()) + " s");
}

// A deadline well under the drip's length and a few of its pauses, so the cut shows.
constexpr ApiTimeouts kShortCall{.connect = std::chrono::seconds(3), .deadline = std::chrono::seconds(3)};

// Ends a request the client no longer ends itself, so that a failing test does not hang.
struct StopAtEnd {
  const ApiClient& client;
  ~StopAtEnd() { client.Stop(); }
};

TEST(ApiClient, ABackendThatDripsItsAnswerIsCutAtTheCallsDeadline) {
  test::HttpBackend backend;
  backend.DripAnswers();
  const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"}, kShortCall);
  auto request = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
  // After the request: its future waits for it when the test ends early.
  const StopAtEnd stop_at_end{client};
  ASSERT_TRUE(test::WaitFor([&] { return backend.Dripping() == 1; })) << "the backend never began to drip";

  const bool ended = request.wait_for(kGenerousWait) == std::future_status::ready;
  client.Stop();
  const ApiResult result = request.get();
  EXPECT_TRUE(ended) << "a byte every " << test::kDripPause.count() << " s held the call past its deadline";
  EXPECT_FALSE(result.response.has_value());
  EXPECT_EQ(client.DescribeFailure(result),
            "no answer within 3 s from 127.0.0.1:" + std::to_string(backend.Port()));
}

TEST(ApiClient, StopCutsADrippingCallAndRefusesEveryLaterOne) {
  test::HttpBackend backend;
  backend.DripAnswers();
  const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"});
  auto request = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
  // After the request: its future waits for it when the test ends early.
  const StopAtEnd stop_at_end{client};
  ASSERT_TRUE(test::WaitFor([&] { return backend.Dripping() == 1; })) << "the backend never began to drip";

  client.Stop();
  ASSERT_EQ(request.wait_for(kGenerousWait), std::future_status::ready) << "the stop left the call dripping";
  const ApiResult cut = request.get();
  EXPECT_FALSE(cut.response.has_value());
  EXPECT_EQ(cut.failure, ApiFailure::Stopped);

  const std::size_t asked = backend.Requests().size();
  auto later = std::async(std::launch::async, [&client] { return client.Get("/api/later"); });
  const bool later_ended = later.wait_for(kGenerousWait) == std::future_status::ready;
  client.Stop();  // again, so that a call that went on ends and the test does not hang
  EXPECT_TRUE(later_ended) << "a call after the stop went on dripping";
  EXPECT_FALSE(later.get().response.has_value());
  EXPECT_EQ(backend.Requests().size(), asked) << "a call after the stop reached the backend";
}

// Far past the bound, and past what the kernel's socket buffers hold, so a stream the client stops
// reading is seen cut.
constexpr std::size_t kFloodBytes = 16 * kMaxApiAnswerBytes;

// An answer is read whole up to the bound, however it is framed; one byte more, announced or sent,
// ends the call as the backend's failure, and a body that never ends is not read on to the deadline.
TEST(ApiClient, AnAnswerPastTheBoundEndsTheCallAndIsNamed) {
  struct Case {
    const char* name;
    test::StreamedAnswer answer;
    bool read;  // whole, as an answer; else the call fails
  };
  const Case cases[] = {
      {"content length at the bound", {kMaxApiAnswerBytes, test::Framing::ContentLength, true}, true},
      {"chunks up to the bound", {kMaxApiAnswerBytes, test::Framing::Chunked, true}, true},
      {"content length one byte over", {kMaxApiAnswerBytes + 1, test::Framing::ContentLength, true}, false},
      {"chunks one byte over", {kMaxApiAnswerBytes + 1, test::Framing::Chunked, true}, false},
      {"content length that never ends", {kFloodBytes, test::Framing::ContentLength, false}, false},
      {"chunks that never end", {kFloodBytes, test::Framing::Chunked, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::HttpBackend backend;
    backend.StreamAnswers(c.answer);
    const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"});
    const ApiResult result = client.Get("/api/anything");
    if (c.read) {
      ASSERT_TRUE(result.response.has_value()) << client.DescribeFailure(result);
      EXPECT_EQ(result.response->body.size(), c.answer.bytes);
      continue;
    }
    EXPECT_FALSE(result.response.has_value());
    EXPECT_EQ(result.failure, ApiFailure::TooLarge);
    EXPECT_EQ(client.DescribeFailure(result), "an answer over " + std::to_string(kMaxApiAnswerBytes) +
                                                  " bytes from 127.0.0.1:" + std::to_string(backend.Port()));
    if (c.answer.bytes == kFloodBytes) {
      EXPECT_TRUE(test::WaitFor([&] { return backend.StreamsCut() == 1; }, kGenerousWait))
          << "the client read on past the bound";
      EXPECT_EQ(backend.StreamsTakenWhole(), 0U);
    }
  }
}

// A status line, a header line, the headers in all or a chunk-size line past its bound ends the
// call there as the backend's failure, named as the others are; the client hangs up at once,
// rather than reading on to the deadline. Below the bound, however long the reason phrase, the
// answer is read.
TEST(ApiClient, AHeadOrChunkLinePastItsBoundEndsTheCallAndIsNamed) {
  struct Case {
    test::Hostility hostility;
    std::size_t reason_bytes;
    ApiFailure failure;  // None: answered
  };
  const Case cases[] = {
      {test::Hostility::LongReasonPhrase, 20'000, ApiFailure::None},
      {test::Hostility::LongReasonPhrase, 30'000, ApiFailure::None},
      {test::Hostility::LongReasonPhrase, 60'000, ApiFailure::None},
      {test::Hostility::LongReasonPhrase, 100'000, ApiFailure::HeadTooLarge},
      {test::Hostility::LongReasonPhrase, 1'000'000, ApiFailure::HeadTooLarge},
      {test::Hostility::EndlessStatusLine, 0, ApiFailure::HeadTooLarge},
      {test::Hostility::EndlessHeaderLine, 0, ApiFailure::HeadTooLarge},
      {test::Hostility::EndlessHeaders, 0, ApiFailure::HeadTooLarge},
      {test::Hostility::EndlessChunkSizeLine, 0, ApiFailure::ChunkLineTooLong},
      {test::Hostility::EndlessChunkExtension, 0, ApiFailure::ChunkLineTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::NameOf(c.hostility)) + " " + std::to_string(c.reason_bytes));
    test::HostileBackend backend(c.hostility, c.reason_bytes);
    const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"});
    // Ends a call that reads on, so that a failing test does not hang.
    const StopAtEnd stop_at_end{client};
    const ApiResult result = client.Get("/api/anything");
    const std::string where = "127.0.0.1:" + std::to_string(backend.Port());
    EXPECT_TRUE(test::WaitFor([&] { return backend.HungUp() == 1; }, kGenerousWait))
        << "the client held the connection after the call";
    if (c.failure == ApiFailure::None) {
      ASSERT_TRUE(result.response.has_value()) << client.DescribeFailure(result);
      EXPECT_EQ(result.response->status, 503);
      EXPECT_EQ(result.response->body, "{}");
      continue;
    }
    EXPECT_FALSE(result.response.has_value());
    EXPECT_EQ(result.failure, c.failure) << client.DescribeFailure(result);
    EXPECT_TRUE(result.PastABound());
    EXPECT_FALSE(result.NeverSent());
    EXPECT_EQ(client.DescribeFailure(result),
              c.failure == ApiFailure::HeadTooLarge
                  ? "an answer whose status line and headers run over " +
                        std::to_string(kMaxApiAnswerHeadBytes) + " bytes from " + where
                  : "an answer with a chunk-size line over " + std::to_string(kMaxApiAnswerLineBytes) +
                        " bytes from " + where);
  }
}

// Credentials written into the service's address never reach a line, and a name that cannot be
// resolved is told from a service that refuses the connection.
TEST(ApiClient, AnAddressWithCredentialsIsNamedWithoutThemAndAsUnresolved) {
  const std::uint16_t port = test::ReservedPort();
  const ApiClient client(ApiEndpointConfig{"admin:s3cret@127.0.0.1", port, "token"});
  const ApiResult result = client.Get("/api/anything");
  EXPECT_FALSE(result.response.has_value());
  EXPECT_EQ(result.failure, ApiFailure::Unresolved);
  EXPECT_TRUE(result.NeverSent());
  EXPECT_EQ(client.Where(), "***@127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(client.DescribeFailure(result),
            "the host name of ***@127.0.0.1:" + std::to_string(port) + " could not be resolved");
}

}  // namespace api_client_test
}  // namespace
}  // namespace vek::server
