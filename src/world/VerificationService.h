#pragma once
// Checks vehicles and sync packets against limits, attribute fingerprints and restriction rules.
// Loading the fingerprints and rules comes with the world subsystem; for now it keeps the
// switches and the file lists of its section.
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "core/config/VerificationConfig.h"

namespace vek::server {

class VerificationService {
 public:
  static constexpr std::string_view component_name = "class vek::server::VerificationService";

  VerificationService(const VerificationConfig& verification, std::shared_ptr<spdlog::logger> logger);
  VerificationService(const VerificationService&) = delete;
  VerificationService& operator=(const VerificationService&) = delete;

 private:
  bool verify_sync_packets_;
  bool verify_vehicle_attributes_;
  bool verify_gameplay_attributes_;
  StringList fingerprint_storages_;
  StringList restriction_configs_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vek::server
