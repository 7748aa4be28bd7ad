#pragma once
// Checks vehicles and sync packets against limits, attribute fingerprints and restriction rules.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/config/VerificationConfig.h"
#include "wire/Record.h"
#include "wire/SyncState.h"
#include "world/RemoteRestrictions.h"
#include "world/RestrictionRules.h"

namespace vek::server {

class AttributeFingerprints;

class VerificationService {
 public:
  // Loads the restriction rules; the remote ones from `remote` (by default none). Never fails for
  // a rule source.
  VerificationService(const VerificationConfig& verification, std::shared_ptr<spdlog::logger> logger,
                      RemoteRestrictionSource remote = {});
  ~VerificationService();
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

  // ---- Attribute fingerprints ----

  // Reads the pack files again. The new set is built aside and swapped in whole: a verification
  // or lookup meanwhile sees the old set, never part of the new one.
  void ReloadAttribFingerprints();

  // The verdict on a vehicle a player spawns: empty when accepted, otherwise the reason. One line
  // per difference between the model's reference record and the client's is appended to
  // `warnings`; the caller refuses the vehicle when either is present. A record that is not a
  // well-formed document within the decoder's bounds refuses the vehicle and is logged. A record
  // whose shape the comparison cannot follow (an array against a non-array, text that is not
  // UTF-8) throws the JSON library's type error.
  std::optional<std::string> VerifyVehicle(const std::string& role, std::uint32_t model_hash,
                                           const std::optional<quorvex::counted_string>& attrib_record,
                                           std::vector<std::string>& warnings) const;

  // Model hash <-> name, the first fingerprint that matches; names compare byte for byte.
  std::optional<std::string> GetFingerprintTargetName(std::uint32_t model_hash) const;
  std::optional<std::uint32_t> GetFingerprintTargetHash(std::string_view target_name) const;
  // How log lines and messages name a model: its fingerprint's name, else "<0x0000abcd>".
  std::string DescribeModel(std::uint32_t model_hash) const;

 private:
  std::shared_ptr<const AttributeFingerprints> Fingerprints() const;

  bool verify_sync_packets_;
  bool verify_vehicle_attributes_;
  // Read from the configuration and kept; no check consults it yet.
  [[maybe_unused]] bool verify_gameplay_attributes_;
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

  // ---- Attribute fingerprints ----
  // One reload at a time, so the last one asked for is the set that stays and load lines of two
  // reloads do not interleave.
  std::mutex fingerprint_reload_mutex_;
  // Guards the pointer only; the set it points to never changes once built.
  mutable std::mutex fingerprints_mutex_;
  std::shared_ptr<const AttributeFingerprints> fingerprints_;
};

}  // namespace vek::server
