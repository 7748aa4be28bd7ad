// The framing check on heads as the parser hands them over, whatever the parser itself refuses
// first: a request the check lets through must be framed in exactly one way, so that no proxy in
// front can read a second request where the server sees a body.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>

#include "webapi/RequestFraming.h"

namespace vek::test {
namespace {
namespace request_framing_test {

namespace http = boost::beast::http;

struct FramingRow {
  const char* name;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version;
  // The head's fields in the order they came.
  std::vector<std::pair<http::field, std::string>> fields;
  bool sound;
};

void PrintTo(const FramingRow& row, std::ostream* os) {
  *os << row.name;
}

class RequestFraming : public ::testing::TestWithParam<FramingRow> {};

TEST_P(RequestFraming, IsSoundOnlyWhenFramedOneWay) {
  const FramingRow& row = GetParam();
  http::request_header<> head;
  head.method(http::verb::post);
  head.target("/vek/api/v1/checkAuth");
  head.version(row.version);
  for (const auto& [name, value] : row.fields) head.insert(name, value);
  EXPECT_EQ(server::HasSoundFraming(head), row.sound);
}

constexpr auto kLength = http::field::content_length;
constexpr auto kEncoding = http::field::transfer_encoding;

INSTANTIATE_TEST_SUITE_P(
    Heads, RequestFraming,
    ::testing::Values(
        FramingRow{"Nothing", 11, {}, true}, FramingRow{"Length", 11, {{kLength, "5"}}, true},
        FramingRow{"SameLengthTwice", 11, {{kLength, "5"}, {kLength, "5"}}, true},
        FramingRow{"DifferentLengths", 11, {{kLength, "5"}, {kLength, "6"}}, false},
        FramingRow{"Chunked", 11, {{kEncoding, "chunked"}}, true},
        FramingRow{"ChunkedInCapitals", 11, {{kEncoding, "Chunked"}}, true},
        FramingRow{"LengthThenChunked", 11, {{kLength, "5"}, {kEncoding, "chunked"}}, false},
        FramingRow{"ChunkedThenLength", 11, {{kEncoding, "chunked"}, {kLength, "5"}}, false},
        FramingRow{"LengthWithGzip", 11, {{kLength, "5"}, {kEncoding, "gzip"}}, false},
        FramingRow{"GzipThenChunkedWithLength", 11, {{kEncoding, "gzip, chunked"}, {kLength, "5"}}, false},
        FramingRow{"Gzip", 11, {{kEncoding, "gzip"}}, false},
        FramingRow{"ChunkedTwiceInOneField", 11, {{kEncoding, "chunked, chunked"}}, false},
        FramingRow{"ChunkedInTwoFields", 11, {{kEncoding, "chunked"}, {kEncoding, "chunked"}}, false},
        FramingRow{"OldVersionWithLength", 10, {{kLength, "5"}}, true},
        FramingRow{"OldVersionChunked", 10, {{kEncoding, "chunked"}}, false},
        FramingRow{"OldVersionGzip", 10, {{kEncoding, "gzip"}}, false}),
    [](const ::testing::TestParamInfo<FramingRow>& info) { return std::string(info.param.name); });

}  // namespace request_framing_test
}  // namespace
}  // namespace vek::test
