#pragma once
// Links user names with the hashes of IP addresses and hardware ids, so that alternate accounts
// show. Its table and operations come with the sign-in; for now it only keeps where its table
// lives.
#include <string>
#include <string_view>

#include "core/config/IdentityConfig.h"

namespace vek::server {

class IdentityService {
 public:
  static constexpr std::string_view component_name = "class vek::server::IdentityService";

  explicit IdentityService(const IdentityConfig& identity);
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

 private:
  std::string database_path_;
};

}  // namespace vek::server
