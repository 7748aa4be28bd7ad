// The one reader of an environment address, http://host[:port][/]: on the addresses owners write
// it gives the host as the client is handed it and the port, and on near misses what else the
// value holds, never both.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/AddressExtras.h"

namespace vek {
namespace {
namespace environment_address_test {

TEST(EnvironmentAddress, GivesTheHostAndPortOrWhatElseItHolds) {
  struct Case {
    std::string text;
    std::optional<HostAndPort> address;  // nullopt: refused
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080", HostAndPort{"127.0.0.1", 8080}},
      {"http://127.0.0.1:8080/", HostAndPort{"127.0.0.1", 8080}},
      {"http://versions.example.invalid", HostAndPort{"versions.example.invalid", 80}},
      {"http://versions.example.invalid/", HostAndPort{"versions.example.invalid", 80}},
      {"http://my_host-1.lan:80", HostAndPort{"my_host-1.lan", 80}},
      {"http://[::1]:80", HostAndPort{"::1", 80}},
      {"http://[::1]", HostAndPort{"::1", 80}},
      {"http://[fe80::1.2.3.4]/", HostAndPort{"fe80::1.2.3.4", 80}},
      {"http://a:65535", HostAndPort{"a", 65535}},
      {"http://a:0", std::nullopt},
      {"http://a:99999", std::nullopt},
      {"http://a:123456", std::nullopt},
      {"http://a:", std::nullopt},
      {"http://a:/", std::nullopt},
      {"http://a//", std::nullopt},
      {"http://a/path", std::nullopt},
      {"http://", std::nullopt},
      {"http:///", std::nullopt},
      {"http://[]:80", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[::g]", std::nullopt},
      {"http://[::1]x", std::nullopt},
      {"http://host; rm -rf /", std::nullopt},
      {"http://host name", std::nullopt},
      {"https://127.0.0.1:8443", std::nullopt},
      {"HTTP://127.0.0.1", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"", std::nullopt},
      {std::string("http://a\0b", 10), std::nullopt},
      {"http://0.0.0.0", std::nullopt},
      {"http://[::]:80", std::nullopt},
      {"http://127.1", std::nullopt},
  };
  // SCOPED_TRACE adds the case's text to every failure inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::variant<HostAndPort, unsigned> read = ReadEnvironmentAddress(c.text);
    if (!c.address) {
      // A taken value where a refusal was expected stops this case, since std::get on the wrong
      // alternative would throw.
      ASSERT_TRUE(std::holds_alternative<unsigned>(read)) << "taken";
      // A refusal must name at least one extra, so zero fails even though the value is an unsigned
      // refusal.
      EXPECT_NE(std::get<unsigned>(read), 0U) << "refused for nothing";
      continue;
    }
    // On an unexpected refusal, the message lists what the reader found in the value.
    ASSERT_TRUE(std::holds_alternative<HostAndPort>(read)) << ExtrasListed(std::get<unsigned>(read));
    EXPECT_EQ(std::get<HostAndPort>(read).host, c.address->host);
    EXPECT_EQ(std::get<HostAndPort>(read).port, c.address->port);
  }
}

}  // namespace environment_address_test
}  // namespace
}  // namespace vek
