#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct LocalAuthConfig {
  std::string dbPath = "./core-gpauth-accounts.sqlite";

  bool operator==(const LocalAuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::LocalAuthConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("dbPath", &LocalAuthConfig::dbPath));
  }
};

struct RemoteAuthConfig {
  std::string apiUrl{kLoopbackHost};
  std::int32_t apiPort = 1234;
  std::string apiToken{kDefaultRemoteAuthToken};

  bool operator==(const RemoteAuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::RemoteAuthConfig";
  static constexpr auto fields() {
    using C = RemoteAuthConfig;
    return quorvex::fields(quorvex::field("apiUrl", &C::apiUrl), quorvex::field("apiPort", &C::apiPort),
                           quorvex::field("apiToken", &C::apiToken));
  }
};

struct AuthConfig {
  bool enabled = true;
  std::string method = "local";
  LocalAuthConfig local;
  RemoteAuthConfig remote;
  std::string signUpPage;

  bool operator==(const AuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::AuthConfig";
  static constexpr auto fields() {
    using C = AuthConfig;
    return quorvex::fields(quorvex::field("enabled", &C::enabled), quorvex::field("method", &C::method),
                           quorvex::field("local", &C::local), quorvex::field("remote", &C::remote),
                           quorvex::field("signUpPage", &C::signUpPage));
  }
};

}  // namespace vek::server
