#pragma once
// The results and levels shared by every authentication backend; their names are also the texts a
// remote authentication service answers with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gpauth {

enum class AuthStatus : std::int32_t {
  Success = 0,
  InvalidCredentials = 1,
  InvalidUsername = 2,
  InvalidPassword = 3,
  InternalError = 4,
  Unspecified = 5,
};

enum class AuthAccessLevelType : std::int32_t {
  Invalid = -1,
  Regular = 0,
  Moderator = 1,
  Administrator = 2,
  God = 3,
};

struct AuthResult {
  AuthStatus status = AuthStatus::Unspecified;
  std::int32_t account_id = -1;
  AuthAccessLevelType access_level = AuthAccessLevelType::Invalid;
  std::string message;
  // The backend could not check the credentials (unreachable, failing, an answer it should not
  // give): nothing was learnt of the password, so the attempt is no guess, and the message tells
  // the owner what the backend answered rather than the player.
  bool service_failed = false;
};

// One row of the local accounts table.
struct AuthAccount {
  std::int32_t id = 0;
  std::optional<std::string> uuid;
  std::string username;
  AuthAccessLevelType access = AuthAccessLevelType::Invalid;
  std::string password_salt;
  std::string password_hash;
  std::optional<std::string> permissions_json;
  std::int64_t creation_time = 0;
};

// Throw std::runtime_error "gpauth::AuthStatusFromString() => Invalid status string" (and the
// access-level counterpart) for a text outside the lists; exact, case-sensitive names.
AuthStatus AuthStatusFromString(std::string_view text);
AuthAccessLevelType AuthAccessLevelTypeFromString(std::string_view text);

}  // namespace gpauth
