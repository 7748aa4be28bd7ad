// The one reader of a backend's http://host[:port][/] address, held to the pattern the backend
// settings were always checked against, on the addresses owners write and on near misses.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/HttpAddress.h"

namespace vek::server {
namespace {
namespace http_address_test {

// The pattern is built once, on first use, and shared by every case; below, group 1 is read as the
// host, group 3 as the port's digits without their colon, and group 4 as the trailing slash.
const std::regex& Pattern() {
  static const std::regex pattern(R"(^http://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(:([0-9]{1,5}))?(/)?$)");
  return pattern;
}

TEST(HttpAddress, ReadsWhatThePatternMatchesAndNothingElse) {
  // The last text is built with its length of 10, so its NUL byte and the "b" after it reach both
  // readers.
  const std::vector<std::string> texts = {
      "http://127.0.0.1:8080",
      "http://127.0.0.1:8080/",
      "http://versions.example.invalid",
      "http://versions.example.invalid/",
      "http://my_host-1.lan:80",
      "http://[::1]:80",
      "http://[::1]",
      "http://[fe80::1.2.3.4]/",
      "http://a:0",
      "http://a:99999",
      "http://a:123456",
      "http://a:",
      "http://a:/",
      "http://a//",
      "http://a/path",
      "http://",
      "http:///",
      "http://[]:80",
      "http://[::1",
      "http://[::g]",
      "http://[::1]x",
      "http://host; rm -rf /",
      "http://host name",
      "https://127.0.0.1:8443",
      "HTTP://127.0.0.1",
      "127.0.0.1:8080",
      "ftp://127.0.0.1",
      "",
      std::string("http://a\0b", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::smatch match;
    const bool matches = std::regex_match(text, match, Pattern());
    const std::optional<HttpAddress> address = ParseHttpAddress(text);
    // The parser must accept exactly the texts the pattern accepts; its parts are compared only
    // for those.
    ASSERT_EQ(address.has_value(), matches);
    if (!matches) continue;
    EXPECT_EQ(address->host, match[1].str());
    EXPECT_EQ(address->port.has_value(), match[3].matched);
    // The port is compared with the digits as the pattern captured them, so "0" and "99999" must
    // come back as written.
    if (address->port) EXPECT_EQ(*address->port, match[3].str());
    EXPECT_EQ(address->trailing_slash, match[4].matched);
  }
}

}  // namespace http_address_test
}  // namespace
}  // namespace vek::server
