#include "world/VerificationService.h"

#include <utility>

#include "world/RestrictionFiles.h"
#include "world/SyncStateCheck.h"

namespace vek::server {

VerificationService::VerificationService(const VerificationConfig& verification,
                                         std::shared_ptr<spdlog::logger> logger,
                                         RemoteRestrictionSource remote)
    : verify_sync_packets_(verification.verifySyncPackets),
      verify_vehicle_attributes_(verification.verifyVehicleAttributes),
      verify_gameplay_attributes_(verification.verifyGameplayAttributes),
      fingerprint_storages_(verification.fingerprintStorages),
      restriction_configs_(verification.restrictionConfigs),
      logger_(std::move(logger)),
      remote_restrictions_(std::move(remote)) {
  ReloadRestrictionConfigs();
}

// ---- Sync packets ----

std::optional<std::string> VerificationService::CheckSyncPacket(const SyncState& state) const {
  if (!verify_sync_packets_) return std::nullopt;
  return CheckSyncState(state);
}

// ---- Restriction rules ----

void VerificationService::ReloadRestrictionConfigs() {
  const std::lock_guard reload(reload_mutex_);
  std::vector<Restriction> rules = LoadRestrictionFiles(restriction_configs_, *logger_);
  std::vector<Restriction> remote = FetchRemoteRestrictions(remote_restrictions_, *logger_);
  rules.insert(rules.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  auto next = std::make_shared<const RestrictionRules>(std::move(rules));
  const std::lock_guard lock(restriction_mutex_);
  restriction_rules_.swap(next);
}

std::shared_ptr<const RestrictionRules> VerificationService::Restrictions() const {
  const std::lock_guard lock(restriction_mutex_);
  return restriction_rules_;
}

std::optional<std::string> VerificationService::CheckConnectRestrictions(const std::string& role,
                                                                         std::string_view user_name) const {
  return Restrictions()->CheckConnect(role, user_name);
}

std::optional<std::string> VerificationService::CheckVehicleRestrictions(const std::string& role,
                                                                         std::string_view model_name) const {
  return Restrictions()->CheckVehicle(role, model_name);
}

}  // namespace vek::server
