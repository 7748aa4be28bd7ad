#pragma once
// Reading restriction rule files: each file on its own, so a broken file costs only its rules.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "world/Restriction.h"

namespace vek::server {

// The rules of one rule document. Throws the JSON library's error for text that is not JSON and
// the nested field-error text for a document that is not a rule file.
std::vector<Restriction> ParseRestrictionConfig(std::string_view text);

// The rules of one file; throws "Restriction config file not found" or "Restriction config file
// empty", or what ParseRestrictionConfig throws.
std::vector<Restriction> ReadRestrictionFile(const std::string& path);

// The rules of every file in order; a file that fails is logged at warning level and adds
// nothing. Logs the rules read at info level.
std::vector<Restriction> LoadRestrictionFiles(const std::vector<std::string>& paths, spdlog::logger& logger);

}  // namespace vek::server
