/*
 * Builds the set of known vehicle fingerprints from pack files and answers lookups on it. Load
 * reads each path through ReadFingerprintPack, which throws on any problem. Only a pack that
 * decodes whole has its entries moved onto the end of entries_, so the entries keep file order
 * and, within a file, the file's own order. The lookups scan entries_ linearly and return a
 * pointer into it, which stays valid as long as that set lives.
 */
#include "world/AttributeFingerprints.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <spdlog/logger.h>

#include "wire/Vyjson.h"

namespace vek::server {

namespace {

// The whole pack is read before anything is kept, so a failing file contributes nothing.
AttribFingerprintPack ReadFingerprintPack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) throw std::runtime_error("Fingerprint pack file not found");
  // Reads the whole file in binary mode. An empty result is refused here, so an empty file gets
  // its own message before any parsing.
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (text.empty()) throw std::runtime_error("Fingerprint pack file empty");
  return vyjson::from_json<AttribFingerprintPack>(vyjson::parse(text));
}

}  // namespace

AttributeFingerprints AttributeFingerprints::Load(const StringList& paths, spdlog::logger& logger) {
  AttributeFingerprints loaded;
  for (const std::string& path : paths) {
    try {
      AttribFingerprintPack pack = ReadFingerprintPack(path);
      std::move(pack.fingerprints.begin(), pack.fingerprints.end(), std::back_inserter(loaded.entries_));
    } catch (const std::exception& e) {
      logger.warn(
          "vek::VerificationService.ReloadAttribFingerprints() => Failed to load AttribFingerprintPack at path '{}': {}",
          path, e.what());
    }
  }
  logger.info("vek::VerificationService => Loaded {} attrib fingerprints:", loaded.entries_.size());
  for (const AttribFingerprint& entry : loaded.entries_) {
    logger.info("     {} -> {}", entry.target_name, entry.target_hash);
  }
  return loaded;
}

const AttribFingerprint* AttributeFingerprints::FindByHash(std::uint32_t hash) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const AttribFingerprint& e) { return e.target_hash == hash; });
  return it == entries_.end() ? nullptr : &*it;
}

const AttribFingerprint* AttributeFingerprints::FindByName(std::string_view name) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const AttribFingerprint& e) { return e.target_name == name; });
  return it == entries_.end() ? nullptr : &*it;
}

}  // namespace vek::server
