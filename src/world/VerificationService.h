#pragma once
// Checks vehicles and sync packets against limits, attribute fingerprints and restriction rules.
// Loading the fingerprints and rules comes with the world subsystem; for now it keeps the
// switches and the file lists of its section.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "core/config/VerificationConfig.h"
#include "wire/SyncState.h"
#include "world/RemoteRestrictions.h"
#include "world/RestrictionRules.h"

namespace vek::server {

class VerificationService {
 public:
  static constexpr std::string_view component_name = "class vek::server::VerificationService";

  // Loads the restriction rules; the remote ones from `remote` (by default the service named by
  // the environment). Never fails for a rule source.
  VerificationService(const VerificationConfig& verification, std::shared_ptr<spdlog::logger> logger,
                      RemoteRestrictionSource remote = RemoteRestrictionSource::FromEnvironment());
  VerificationService(const VerificationService&) = delete;
  VerificationService& operator=(const VerificationService&) = delete;

  // ---- Sync packets ----
  // Nothing when the state may be kept and relayed, otherwise the reason to refuse it. Lock-free.
  std::optional<std::string> CheckSyncPacket(const SyncState& state) const;

  // ---- Restriction rules ----
  // Rereads the rule files and asks the remote rules service, then swaps the new list in whole.
  // Verdicts meanwhile use the old list; nothing here throws for a bad rule source.
  void ReloadRestrictionConfigs();
  // The refusal text for a player connecting with this role and user name, or nothing.
  std::optional<std::string> CheckConnectRestrictions(const std::string& role,
                                                      std::string_view user_name) const;
  // The refusal text for this player's role spawning this model (its fingerprint's target name).
  std::optional<std::string> CheckVehicleRestrictions(const std::string& role,
                                                      std::string_view model_name) const;
  // The list in force, local rules first, then remote ones.
  std::shared_ptr<const RestrictionRules> Restrictions() const;

 private:
  bool verify_sync_packets_;
  bool verify_vehicle_attributes_;
  bool verify_gameplay_attributes_;
  StringList fingerprint_storages_;
  StringList restriction_configs_;
  std::shared_ptr<spdlog::logger> logger_;

  // ---- Restriction rules ----
  RemoteRestrictionSource remote_restrictions_;
  // Held for a whole reload (files and remote request) so two reloads do not race; verdicts never
  // take it.
  std::mutex reload_mutex_;
  // Guards restriction_rules_ only, for the moment of a swap or a copy of the pointer.
  mutable std::mutex restriction_mutex_;
  std::shared_ptr<const RestrictionRules> restriction_rules_ = std::make_shared<const RestrictionRules>();
};

}  // namespace vek::server
