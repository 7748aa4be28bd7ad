/*
 * Writes the shared world-test pack as pack.json in the given folder, replacing any earlier file,
 * and returns its path. The pack holds kModelA and kModelB, each paired with the same reference
 * record.
 */
#include "world/FingerprintPack.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vek::test {

std::string WriteFingerprintPack(const std::filesystem::path& folder) {
  const nlohmann::json record = {{"mass", 2}, {"speed", 1}};
  const nlohmann::json pack = {
      {"fingerprints", nlohmann::json::array({
                           {{"target_hash", kModelA}, {"target_name", kModelAName}, {"fingerprint", record}},
                           {{"target_hash", kModelB}, {"target_name", kModelBName}, {"fingerprint", record}},
                       })}};
  const auto path = folder / "pack.json";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << pack.dump();
  // The stream is checked after writing, so a failed write stops test setup instead of leaving a
  // partial pack.
  if (!file) throw std::runtime_error("cannot write the fingerprint pack");
  return path.string();
}

}  // namespace vek::test
