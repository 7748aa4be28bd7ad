#pragma once
// The authentication backend: checks a player's credentials at sign-in. The server core only
// stores the chosen backend (possibly none) in every connection and hands it to the web API.
#include <string_view>

namespace gpauth {

class IAuthService {
 public:
  static constexpr std::string_view component_name = "class gpauth::IAuthService";
  virtual ~IAuthService() = default;
};

}  // namespace gpauth
