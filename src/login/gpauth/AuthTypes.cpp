/*
 * Turns the status and access-level names a remote authentication service answers with back into
 * their enum values, by a linear scan of two fixed name tables; a name found in neither table
 * throws.
 */
#include "login/gpauth/AuthTypes.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace gpauth {
namespace {

// Each text must equal its enumerator's name exactly, since these are the words the service sends,
// and the array's size must match the number of entries.
constexpr std::array<std::pair<std::string_view, AuthStatus>, 6> kStatusNames{{
    {"Success", AuthStatus::Success},
    {"InvalidCredentials", AuthStatus::InvalidCredentials},
    {"InvalidUsername", AuthStatus::InvalidUsername},
    {"InvalidPassword", AuthStatus::InvalidPassword},
    {"InternalError", AuthStatus::InternalError},
    {"Unspecified", AuthStatus::Unspecified},
}};

constexpr std::array<std::pair<std::string_view, AuthAccessLevelType>, 5> kLevelNames{{
    {"Invalid", AuthAccessLevelType::Invalid},
    {"Regular", AuthAccessLevelType::Regular},
    {"Moderator", AuthAccessLevelType::Moderator},
    {"Administrator", AuthAccessLevelType::Administrator},
    {"God", AuthAccessLevelType::God},
}};

}  // namespace

AuthStatus AuthStatusFromString(std::string_view text) {
  for (const auto& [name, status] : kStatusNames) {
    if (name == text) return status;
  }
  throw std::runtime_error("gpauth::AuthStatusFromString() => Invalid status string");
}

AuthAccessLevelType AuthAccessLevelTypeFromString(std::string_view text) {
  for (const auto& [name, level] : kLevelNames) {
    if (name == text) return level;
  }
  throw std::runtime_error("gpauth::AuthAccessLevelTypeFromString() => Invalid access level string");
}

}  // namespace gpauth
