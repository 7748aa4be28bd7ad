#pragma once
// The known vehicle models: each model's hash, its name and the reference copy of its attribute
// record, read from the fingerprint pack files. A loaded set never changes; a reload builds a new
// one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>
#include <nlohmann/json.hpp>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct AttribFingerprint {
  std::uint32_t target_hash = 0;
  std::string target_name;
  nlohmann::json fingerprint;

  static constexpr std::string_view type_name = "vek::AttribFingerprint";
  static constexpr auto fields() {
    using T = AttribFingerprint;
    return quorvex::fields(quorvex::field("target_hash", &T::target_hash),
                           quorvex::field("target_name", &T::target_name),
                           quorvex::field("fingerprint", &T::fingerprint));
  }
};

// One pack file's root object.
struct AttribFingerprintPack {
  std::vector<AttribFingerprint> fingerprints;

  static constexpr std::string_view type_name = "vek::AttribFingerprintPack";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("fingerprints", &AttribFingerprintPack::fingerprints));
  }
};

class AttributeFingerprints {
 public:
  AttributeFingerprints() = default;

  // Every pack file in order, each on its own: a file that cannot be read adds nothing and is
  // logged at warning level; the loaded entries are logged at info level.
  static AttributeFingerprints Load(const StringList& paths, spdlog::logger& logger);

  // The first entry in load order; hashes and names need not be unique.
  const AttribFingerprint* FindByHash(std::uint32_t hash) const;
  const AttribFingerprint* FindByName(std::string_view name) const;  // byte for byte

  const std::vector<AttribFingerprint>& entries() const { return entries_; }

 private:
  std::vector<AttribFingerprint> entries_;
};

}  // namespace vek::server
