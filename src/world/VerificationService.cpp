#include "world/VerificationService.h"

#include <utility>

namespace vek::server {

VerificationService::VerificationService(const VerificationConfig& verification,
                                         std::shared_ptr<spdlog::logger> logger)
    : verify_sync_packets_(verification.verifySyncPackets),
      verify_vehicle_attributes_(verification.verifyVehicleAttributes),
      verify_gameplay_attributes_(verification.verifyGameplayAttributes),
      fingerprint_storages_(verification.fingerprintStorages),
      restriction_configs_(verification.restrictionConfigs),
      logger_(std::move(logger)) {}

}  // namespace vek::server
