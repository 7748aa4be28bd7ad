#include "world/VehicleRecordDiff.h"

#include <fmt/format.h>

#include "wire/Vyjson.h"

namespace vek::server {

void DiffVehicleRecord(const std::string& path, const nlohmann::json& orig, const nlohmann::json& remote,
                       std::vector<std::string>& warnings) {
  if (orig.is_object()) {
    // Members come in byte order of their keys.
    for (const auto& [key, value] : orig.items()) {
      const std::string child = path + "." + key;
      const auto found = remote.is_object() ? remote.find(key) : remote.end();
      if (!remote.is_object() || found == remote.end()) {
        warnings.push_back(fmt::format("Key '{}' missing in remote copy", child));
      } else {
        DiffVehicleRecord(child, value, *found, warnings);
      }
    }
    return;
  }
  if (orig.is_array()) {
    const std::size_t n = orig.size();
    const std::size_t m = remote.size();  // null 0, a scalar 1, an object its member count
    if (m != n)
      warnings.push_back(fmt::format("Key '{}' differs in array size: orig={} remote={}", path, n, m));
    if (m < n) return;
    for (std::size_t i = 0; i < n; ++i) {
      // A non-array remote value throws here: numeric indexing of a non-array.
      DiffVehicleRecord(fmt::format("{}[{}]", path, i), orig[i], remote[i], warnings);
    }
    return;
  }
  if (orig != remote) {
    warnings.push_back(fmt::format("Key '{}' is different: orig={} remote={}", path, vyjson::dump(orig),
                                   vyjson::dump(remote)));
  }
}

}  // namespace vek::server
