// The one table of backend addresses: the endpoint each backend's client is handed, the two
// environment addresses checked by one rule, and the hosts the configuration cannot do without.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BackendAddresses.h"

namespace vek::test {
namespace {
namespace backend_addresses_test {

using server::ApiEndpointConfig;
using server::Backend;
using server::BackendAddresses;
using server::CoreServerConfig;

// Sets one environment variable for the test's span and unsets it after.
class Variable {
 public:
  Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ~Variable() { ::unsetenv(name_); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
};

struct EnvironmentRow {
  const char* variable;
  Backend backend;
};

const std::vector<EnvironmentRow> kEnvironmentRows = {
    {server::kRestrictionsUrlVariable, Backend::RestrictionRules},
    {server::kVersioningUrlVariable, Backend::Versioning},
};

const std::string kNumberWords =
    "a number that is no dotted address (write four numbers between dots, such as 127.0.0.1, or a host name)";

TEST(BackendAddresses, AnEnvironmentAddressGivesItsHostAndPortAlone) {
  struct Case {
    std::optional<std::string> value;
    std::optional<ApiEndpointConfig> endpoint;  // nullopt: no service, no call
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"http://127.0.0.1:8080", ApiEndpointConfig{"127.0.0.1", 8080, ""}},
      {"http://127.0.0.1:8080/", ApiEndpointConfig{"127.0.0.1", 8080, ""}},
      {"http://versions.example.invalid", ApiEndpointConfig{"versions.example.invalid", 80, ""}},
      {"http://[::1]:24699", ApiEndpointConfig{"::1", 24699, ""}},
      {"http://[fd00::5]/", ApiEndpointConfig{"fd00::5", 80, ""}},
      {"http://localhost:65535", ApiEndpointConfig{"localhost", 65535, ""}},
      {"http://[::ffff:127.0.0.1]:8080", ApiEndpointConfig{"::ffff:127.0.0.1", 8080, ""}},
  };
  for (const EnvironmentRow& row : kEnvironmentRows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.variable) + " = " + c.value.value_or("(unset)"));
      const Variable set(row.variable, c.value);
      const BackendAddresses addresses{CoreServerConfig{}};
      const std::optional<ApiEndpointConfig>& endpoint = addresses.Endpoint(row.backend);
      ASSERT_EQ(endpoint.has_value(), c.endpoint.has_value());
      if (!endpoint) continue;
      EXPECT_EQ(endpoint->host, c.endpoint->host);
      EXPECT_EQ(endpoint->port, c.endpoint->port);
      EXPECT_EQ(endpoint->token, "");
    }
  }
}

// Anything but http://host[:port][/] is refused by both variables alike, by a line that names the
// variable and what the value holds, and never any of the value.
TEST(BackendAddresses, AnEnvironmentAddressThatHoldsMoreIsRefusedWithoutShowingIt) {
  struct Case {
    std::string value;
    std::string holds;
  };
  const std::vector<Case> cases = {
      {"http://user:S3CRET@127.0.0.1:24699", "credentials"},
      {"http://S3CRET@127.0.0.1", "credentials"},
      {"http://127.0.0.1:24699?key=S3CRET", "a query"},
      {"http://127.0.0.1:24699/?key=S3CRET", "a query"},
      {"http://127.0.0.1:24699/S3CRET", "a path"},
      {"http://127.0.0.1:24699/S3CRET/", "a path"},
      {"http://127.0.0.1/#S3CRET", "a fragment"},
      {"https://127.0.0.1:8443", "a scheme other than http://"},
      {"HTTPS://S3CRET.example", "a scheme other than http://"},
      {"ftp://127.0.0.1/S3CRET", "a scheme other than http:// and a path"},
      {"S3CRET.example:8080", "no http:// in front"},
      {"http://S3CRET.example:0", "a port that is not 1 to 65535"},
      {"http://S3CRET.example:65536", "a port that is not 1 to 65535"},
      {"http://S3CRET.example:", "a port that is not 1 to 65535"},
      {"http://S3CRET.example:+80", "a port that is not 1 to 65535"},
      {"http://::1:80", "an IPv6 address without brackets"},
      {"http://[S3CRET]:80", "characters no host name has"},
      {"http://[fe80::1%S3CRET]:80", "characters no host name has"},
      {"http://:80", "no host"},
      {"http://S3CRET; rm -rf /", "blanks or control characters and characters no host name has"},
      {"http://S3CRET..example", "dots out of place"},
      {"http://0.0.0.0:8080", "an unspecified address (0.0.0.0 or ::), which names no machine to call"},
      {"http://[::]:8080", "an unspecified address (0.0.0.0 or ::), which names no machine to call"},
      {"http://[::ffff:0.0.0.0]", "an unspecified address (0.0.0.0 or ::), which names no machine to call"},
      {"http://127.1:8080", kNumberWords},
      {"http://2130706433/", kNumberWords},
      {"http://127.1.:8080", kNumberWords},
      {"http://0x7f.1./", kNumberWords},
      {"http://2130706433.", kNumberWords},
      {"http://0.:8080", kNumberWords},
      {"http://0177.0.0.1.:8080", kNumberWords},
      {"http://10.0.0.5.:8080", kNumberWords},
      {"http://S3CRET.123:8080", kNumberWords},
      {"http://0.0.0.0.:8080", "an unspecified address (0.0.0.0 or ::), which names no machine to call"},
      {"http://" + std::string(64, 'S') + ".example", "a part of more than 63 bytes between dots"},
  };
  for (const EnvironmentRow& row : kEnvironmentRows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.variable) + " = " + c.value);
      const Variable set(row.variable, c.value);
      try {
        const BackendAddresses addresses{CoreServerConfig{}};
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        const std::string line = e.what();
        EXPECT_EQ(line,
                  std::string(row.variable) +
                      " must hold an address http://host[:port] alone, such as http://10.0.0.5:8080; its "
                      "value, not repeated here, holds " +
                      c.holds);
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
      }
    }
  }
}

TEST(BackendAddresses, EachHostSettingBuildsItsClientsEndpoint) {
  CoreServerConfig config;
  config.auth.remote = {.apiUrl = "accounts.example", .apiPort = 31954, .apiToken = "a"};
  config.roles.apiUrl = "::1";
  config.roles.apiPort = 1989;
  config.roles.apiToken = "r";
  config.career.hostname = "10.0.0.5";
  config.career.port = 1991;
  config.career.apiToken = "c";
  config.telemetry.hostname = "telemetry.example";
  config.telemetry.port = 1861;
  config.watchdog.hostname = "keepalive.example";
  config.watchdog.port = 1666;
  config.watchdog.id = "id";
  config.watchdog.secret = "secret";
  const BackendAddresses addresses(config);
  const auto expect = [&](Backend backend, const std::string& host, int port, const std::string& token) {
    const std::optional<ApiEndpointConfig>& endpoint = addresses.Endpoint(backend);
    ASSERT_TRUE(endpoint.has_value()) << host;
    EXPECT_EQ(endpoint->host, host);
    EXPECT_EQ(endpoint->port, port);
    EXPECT_EQ(endpoint->token, token);
  };
  expect(Backend::RemoteAuth, "accounts.example", 31954, "a");
  expect(Backend::Roles, "::1", 1989, "r");
  expect(Backend::Career, "10.0.0.5", 1991, "c");
  expect(Backend::Telemetry, "telemetry.example", 1861, "");
  expect(Backend::KeepAlive, "keepalive.example", 1666, "");
  ASSERT_TRUE(addresses.KeepAlive().has_value());
  EXPECT_EQ(addresses.KeepAlive()->endpoint.host, "keepalive.example");
  EXPECT_EQ(addresses.KeepAlive()->endpoint.port, 1666);
  EXPECT_EQ(addresses.KeepAlive()->endpoint.token, "");
  EXPECT_EQ(addresses.KeepAlive()->id, "id");
  EXPECT_EQ(addresses.KeepAlive()->secret, "secret");
  EXPECT_EQ(addresses.WithoutHost(), "");
}

// A host no call may go to stops the start, naming the setting: an unspecified address (the system
// connects it to this machine), a number the old resolver took for an address (a name server would
// be asked for it now), the same with a closing dot, a name whose last part is a number (no such
// name is given out), a name no name server can answer. The longest a name server answers passes,
// and so does a name with a closing dot.
TEST(BackendAddresses, AHostThatCanNeverBeCalledIsRefusedNamingItsSetting) {
  struct Setting {
    std::string key;
    void (*set)(CoreServerConfig&, const std::string&);
  };
  const std::vector<Setting> settings = {
      {"auth.remote.apiUrl", [](CoreServerConfig& c, const std::string& v) { c.auth.remote.apiUrl = v; }},
      {"roles.apiUrl", [](CoreServerConfig& c, const std::string& v) { c.roles.apiUrl = v; }},
      {"career.hostname", [](CoreServerConfig& c, const std::string& v) { c.career.hostname = v; }},
      {"telemetry.hostname", [](CoreServerConfig& c, const std::string& v) { c.telemetry.hostname = v; }},
      {"watchdog.hostname", [](CoreServerConfig& c, const std::string& v) { c.watchdog.hostname = v; }},
  };
  const std::string unspecified = "an unspecified address (0.0.0.0 or ::), which names no machine to call";
  const std::string label63(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string value;
    std::string holds;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", unspecified},
      {"::", unspecified},
      {"::ffff:0.0.0.0", unspecified},
      {"0:0:0:0:0:0:0:0", unspecified},
      {"::0", unspecified},
      {"127.1", kNumberWords},
      {"0x7f.1", kNumberWords},
      {"2130706433", kNumberWords},
      {"0", kNumberWords},
      {"0177.0.0.1", kNumberWords},
      {"127.1.", kNumberWords},
      {"0x7f.1.", kNumberWords},
      {"2130706433.", kNumberWords},
      {"0.", kNumberWords},
      {"0177.0.0.1.", kNumberWords},
      {"10.0.0.5.", kNumberWords},
      {"127.0.0.1.", kNumberWords},
      {"accounts.123", kNumberWords},
      {"accounts.123.", kNumberWords},
      {"0.0.0.0.", unspecified},
      {name253 + "c", "more than 253 bytes"},
      {std::string(64, 'a') + ".example", "a part of more than 63 bytes between dots"},
      {name253, ""},
      {name253 + ".", ""},
      {label63 + ".example", ""},
      {"127.0.0.1", ""},
      {"0.1.2.3", ""},
      {"::1", ""},
      {"::ffff:127.0.0.1", ""},
      {"4.example", ""},
      {"0x7f.example", ""},
      {"accounts.example.", ""},
      {"localhost.", ""},
      {"123.example.", ""},
  };
  for (const Setting& setting : settings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(setting.key + " = " + c.value);
      CoreServerConfig config;
      setting.set(config, c.value);
      if (c.holds.empty()) {
        EXPECT_NO_THROW(server::CheckBackendSettings(config));
        continue;
      }
      try {
        server::CheckBackendSettings(config);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "key '" + setting.key +
                      "' must hold a host name or address alone, such as accounts.example "
                      "or 10.0.0.5; its value, not repeated here, holds " +
                      c.holds);
      }
    }
  }
}

// An empty host means no service and no call; where the configuration needs that service, the
// file is refused with what to write instead.
TEST(BackendAddresses, AnEmptyHostIsNoServiceUnlessTheConfigurationNeedsOne) {
  struct Case {
    std::string name;
    void (*change)(CoreServerConfig&);
    std::string refusal;       // empty: the file passes
    std::string without_host;  // what the start's line lists then
  };
  const std::vector<Case> cases = {
      {"the defaults", [](CoreServerConfig&) {}, "", ""},
      {"remote sign-in",
       [](CoreServerConfig& c) {
         c.auth.method = "remote";
         c.auth.remote.apiUrl = "";
       },
       "key 'auth.remote.apiUrl' is empty, but auth.method 'remote' calls that service: write its host name or "
       "address there, such as accounts.example or 10.0.0.5, or set auth.method to 'local'",
       ""},
      {"remote, but sign-in off",
       [](CoreServerConfig& c) {
         c.auth.enabled = false;
         c.auth.method = "remote";
         c.auth.remote.apiUrl = "";
       },
       "", ""},
      {"local sign-in", [](CoreServerConfig& c) { c.auth.remote.apiUrl = ""; }, "", ""},
      {"the career on",
       [](CoreServerConfig& c) {
         c.career.enabled = true;
         c.career.hostname = "";
       },
       "key 'career.hostname' is empty, but career.enabled true calls that service: write its host name or "
       "address there, such as accounts.example or 10.0.0.5, or set career.enabled to false",
       ""},
      {"the career off", [](CoreServerConfig& c) { c.career.hostname = ""; }, "", ""},
      {"roles and telemetry",
       [](CoreServerConfig& c) {
         c.roles.apiUrl = "";
         c.telemetry.hostname = "";
       },
       "", "roles (roles.apiUrl), telemetry (telemetry.hostname)"},
      {"the keep-alive on",
       [](CoreServerConfig& c) {
         c.watchdog.enabled = true;
         c.watchdog.hostname = "";
       },
       "", "keep-alive (watchdog.hostname)"},
      {"the keep-alive off", [](CoreServerConfig& c) { c.watchdog.hostname = ""; }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreServerConfig config;
    c.change(config);
    if (!c.refusal.empty()) {
      try {
        server::CheckBackendSettings(config);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
      continue;
    }
    EXPECT_NO_THROW(server::CheckBackendSettings(config));
    const BackendAddresses addresses(config);
    EXPECT_EQ(addresses.WithoutHost(), c.without_host);
    EXPECT_EQ(addresses.Endpoint(Backend::Roles).has_value(), !config.roles.apiUrl.empty());
    EXPECT_EQ(addresses.Endpoint(Backend::Telemetry).has_value(), !config.telemetry.hostname.empty());
    EXPECT_EQ(addresses.KeepAlive().has_value(), !config.watchdog.hostname.empty());
    EXPECT_EQ(addresses.Endpoint(Backend::Career).has_value(), !config.career.hostname.empty());
  }
}

}  // namespace backend_addresses_test
}  // namespace
}  // namespace vek::test
