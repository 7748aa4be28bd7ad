#pragma once
// Compares the attribute record a client uses with the reference copy of its model. The stored
// copy drives the walk: what it holds must be in the client's copy, extras are not reported.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vek::server {

// Appends one line per difference below `path`, depth first. Throws the JSON library's type error
// where the stored copy has an array and the client's has a non-array of matching size, and where
// a differing value holds text that is not UTF-8; the lines found so far stay in `warnings`.
void DiffVehicleRecord(const std::string& path, const nlohmann::json& orig, const nlohmann::json& remote,
                       std::vector<std::string>& warnings);

}  // namespace vek::server
