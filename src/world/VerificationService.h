#pragma once
// Checks vehicles and sync packets against limits, attribute fingerprints and restriction rules.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/config/VerificationConfig.h"
#include "wire/Record.h"

namespace vek::server {

class AttributeFingerprints;

class VerificationService {
 public:
  static constexpr std::string_view component_name = "class vek::server::VerificationService";

  VerificationService(const VerificationConfig& verification, std::shared_ptr<spdlog::logger> logger);
  ~VerificationService();
  VerificationService(const VerificationService&) = delete;
  VerificationService& operator=(const VerificationService&) = delete;

  // ---- Attribute fingerprints ------------------------------------------------------------------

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

  // ---- End of attribute fingerprints -----------------------------------------------------------

 private:
  // ---- Attribute fingerprints ------------------------------------------------------------------
  std::shared_ptr<const AttributeFingerprints> Fingerprints() const;
  // ---- End of attribute fingerprints -----------------------------------------------------------

  // ---- Restriction rules -----------------------------------------------------------------------
  // The vehicle rules' verdict for a player's role and a model's name: empty when allowed,
  // otherwise the broken rule's failure message.
  // PLACEHOLDER: always allows until the restriction rules are built.
  std::optional<std::string> CheckVehicleRestrictions(const std::string& role,
                                                      const std::string& target_name) const;
  // ---- End of restriction rules ----------------------------------------------------------------

  bool verify_sync_packets_;
  bool verify_vehicle_attributes_;
  bool verify_gameplay_attributes_;
  StringList fingerprint_storages_;
  StringList restriction_configs_;
  std::shared_ptr<spdlog::logger> logger_;

  // ---- Attribute fingerprints ------------------------------------------------------------------
  // One reload at a time, so the last one asked for is the set that stays and load lines of two
  // reloads do not interleave.
  std::mutex fingerprint_reload_mutex_;
  // Guards the pointer only; the set it points to never changes once built.
  mutable std::mutex fingerprints_mutex_;
  std::shared_ptr<const AttributeFingerprints> fingerprints_;
  // ---- End of attribute fingerprints -----------------------------------------------------------
};

}  // namespace vek::server
