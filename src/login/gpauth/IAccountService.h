#pragma once
// The account store behind the local authentication backend; none with the remote backend.
#include <string_view>

namespace gpauth {

class IAccountService {
 public:
  static constexpr std::string_view component_name = "class gpauth::IAccountService";
  virtual ~IAccountService() = default;
};

}  // namespace gpauth
