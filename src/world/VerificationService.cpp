/*
 * Keeps two reloadable sets, the restriction rules and the attribute fingerprints, each as a
 * shared pointer to a const object. A reload builds the new set while holding its own reload
 * mutex, then takes a second, short mutex only to swap the pointer. Readers copy the pointer under
 * that short mutex and then work without any lock, so a verdict keeps whichever set it started
 * with. VerifyVehicle chains three steps: a fingerprint lookup, an optional record comparison,
 * then the restriction check.
 */
#include "world/VerificationService.h"

#include <exception>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "world/AttributeFingerprints.h"
#include "world/BsonReader.h"
#include "world/RestrictionFiles.h"
#include "world/SyncStateCheck.h"
#include "world/VehicleRecordDiff.h"

namespace vek::server {

// fingerprints_ starts as an empty set, so Fingerprints never returns null.
VerificationService::VerificationService(const VerificationConfig& verification,
                                         std::shared_ptr<spdlog::logger> logger,
                                         RemoteRestrictionSource remote)
    : verify_sync_packets_(verification.verifySyncPackets),
      verify_vehicle_attributes_(verification.verifyVehicleAttributes),
      verify_gameplay_attributes_(verification.verifyGameplayAttributes),
      fingerprint_storages_(verification.fingerprintStorages),
      restriction_configs_(verification.restrictionConfigs),
      logger_(std::move(logger)),
      remote_restrictions_(std::move(remote)),
      fingerprints_(std::make_shared<const AttributeFingerprints>()) {
  // Both sets are loaded before the constructor returns, so the first verdict already sees the
  // configured files.
  ReloadAttribFingerprints();
  ReloadRestrictionConfigs();
}

VerificationService::~VerificationService() = default;

// ---- Sync packets ----

std::optional<std::string> VerificationService::CheckSyncPacket(const SyncState& state) const {
  // With sync verification off, every state is accepted.
  if (!verify_sync_packets_) return std::nullopt;
  return CheckSyncState(state);
}

// ---- Restriction rules ----

void VerificationService::ReloadRestrictionConfigs() {
  const std::lock_guard reload(reload_mutex_);
  std::vector<Restriction> rules = LoadRestrictionFiles(restriction_configs_, *logger_);
  std::vector<Restriction> remote = FetchRemoteRestrictions(remote_restrictions_, *logger_);
  // Local rules come first and remote ones are appended. For example, 3 file rules and 2 remote
  // ones give 5, with the file rules at positions 0 to 2.
  rules.insert(rules.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  // The list is built before restriction_mutex_ is taken, so verdicts wait only for the swap.
  // After the swap, next holds the old list; it is released when this function returns, after the
  // lock.
  auto next = std::make_shared<const RestrictionRules>(std::move(rules));
  const std::lock_guard lock(restriction_mutex_);
  restriction_rules_.swap(next);
}

std::shared_ptr<const RestrictionRules> VerificationService::Restrictions() const {
  const std::lock_guard lock(restriction_mutex_);
  // The copied pointer keeps this list alive for the caller even if a reload swaps in another.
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

// ---- Attribute fingerprints ----

void VerificationService::ReloadAttribFingerprints() {
  std::lock_guard reload(fingerprint_reload_mutex_);
  auto loaded = std::make_shared<const AttributeFingerprints>(
      AttributeFingerprints::Load(fingerprint_storages_, *logger_));
  std::lock_guard lock(fingerprints_mutex_);
  fingerprints_ = std::move(loaded);
}

std::shared_ptr<const AttributeFingerprints> VerificationService::Fingerprints() const {
  std::lock_guard lock(fingerprints_mutex_);
  return fingerprints_;
}

std::optional<std::string> VerificationService::VerifyVehicle(
    const std::string& role, std::uint32_t model_hash,
    const std::optional<quorvex::counted_string>& attrib_record, std::vector<std::string>& warnings) const {
  // The whole verdict is taken against one set, even if a reload swaps it meanwhile.
  const auto fingerprints = Fingerprints();
  // An unknown hash is refused first, whether or not attribute verification is on.
  const AttribFingerprint* known = fingerprints->FindByHash(model_hash);
  if (known == nullptr) return "Model not recognized";

  if (verify_vehicle_attributes_) {
    // A missing record is refused only when attribute verification is on.
    if (!attrib_record.has_value()) return "Fingerprint not provided";
    nlohmann::json remote;
    try {
      remote = BsonReader::ReadDocument(*attrib_record);
    } catch (const std::exception& e) {
      logger_->warn(
          "vek::VerificationService.VerifyVehicle() => Refused malformed attribute record for {} ({} bytes): {}",
          known->target_name, attrib_record->size(), e.what());
      return "Fingerprint malformed";
    }
    // Differences go to warnings rather than the result, so an empty verdict can still come with
    // warnings.
    DiffVehicleRecord("VehicleRecord", known->fingerprint, remote, warnings);
  }

  // Restrictions are matched on the fingerprint's target name, not on the hash.
  return CheckVehicleRestrictions(role, known->target_name);
}

std::optional<std::string> VerificationService::GetFingerprintTargetName(std::uint32_t model_hash) const {
  const auto fingerprints = Fingerprints();
  const AttribFingerprint* found = fingerprints->FindByHash(model_hash);
  if (found == nullptr) return std::nullopt;
  return found->target_name;
}

std::optional<std::uint32_t> VerificationService::GetFingerprintTargetHash(
    std::string_view target_name) const {
  const auto fingerprints = Fingerprints();
  const AttribFingerprint* found = fingerprints->FindByName(target_name);
  if (found == nullptr) return std::nullopt;
  return found->target_hash;
}

std::string VerificationService::DescribeModel(std::uint32_t model_hash) const {
  if (auto name = GetFingerprintTargetName(model_hash)) return *std::move(name);
  // In "{:#08x}" the width 8 includes "0x". For example, 0xabcd becomes "<0x00abcd>", while
  // 0x12345678 is wider and prints as "<0x12345678>".
  return fmt::format("<{:#08x}>", model_hash);
}

}  // namespace vek::server
