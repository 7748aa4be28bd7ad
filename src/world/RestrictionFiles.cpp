/*
 * Turns rule files into one list of restrictions. ParseRestrictionConfig maps one JSON document
 * onto RestrictionConfig and keeps only its list. ReadRestrictionFile reads a whole file and
 * refuses a missing or empty one. LoadRestrictionFiles joins the rules of every readable file in
 * path order and logs them.
 */
#include "world/RestrictionFiles.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/logger.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "wire/Vyjson.h"

namespace vek::server {

std::vector<Restriction> ParseRestrictionConfig(std::string_view text) {
  return vyjson::from_json<RestrictionConfig>(vyjson::parse(text)).restrictions;
}

std::vector<Restriction> ReadRestrictionFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Restriction config file not found");
  // Reads the whole file as bytes; binary mode keeps line endings exactly as written.
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Only a zero-length file is refused here; a file that holds nothing but spaces goes on to the
  // parser.
  if (text.empty()) throw std::runtime_error("Restriction config file empty");
  return ParseRestrictionConfig(text);
}

std::vector<Restriction> LoadRestrictionFiles(const std::vector<std::string>& paths, spdlog::logger& logger) {
  std::vector<Restriction> rules;
  for (const std::string& path : paths) {
    // Each file has its own try, so a bad path adds no rules, the paths after it are still read,
    // and the rules of earlier files stay.
    try {
      std::vector<Restriction> file_rules = ReadRestrictionFile(path);
      rules.insert(rules.end(), std::make_move_iterator(file_rules.begin()),
                   std::make_move_iterator(file_rules.end()));
    } catch (const std::exception& e) {
      logger.warn(
          "vek::VerificationService.ReloadRestrictionConfigs() => Failed to load RestrictionConfig at path '{}': {}",
          path, e.what());
    }
  }
  logger.info("vek::VerificationService => Loaded {} restriction configs:", rules.size());
  for (const Restriction& rule : rules) {
    // A null name is logged as an empty string rather than passed to the formatter.
    const char* type = enum_table<RestrictionType>::_to_string(rule.type);
    const char* method = enum_table<RestrictionMethod>::_to_string(rule.method);
    logger.info("     {}{} for [{}]: [{}] (method={})", rule.enabled ? "" : "[DISABLED] ", type ? type : "",
                fmt::join(rule.roles, ", "), fmt::join(rule.targets, ", "), method ? method : "");
  }
  return rules;
}

}  // namespace vek::server
