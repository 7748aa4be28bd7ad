#include "core/ConfigFile.h"

#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/AtomicFile.h"
#include "core/ConfigRanges.h"
#include "wire/Vyjson.h"

namespace vek {

std::string ConfigDocumentText(const server::CoreServerConfig& config) {
  vyjson::json document;
  vyjson::json_serializer::write_object(document, config);
  return document.dump(4, ' ', false, vyjson::json::error_handler_t::strict);
}

namespace {

// Keys that servers gained after owners had written their files: a file without one reads as
// if it held the default, so that an update does not stop a server whose file was fine before.
// The whole file, the key included, is written back at the next save.
void AddLaterKeys(vyjson::json& document) {
  if (!document.is_object()) return;
  const auto career = document.find("career");
  if (career == document.end() || !career->is_object()) return;
  const server::CareerConfig defaults;
  for (const auto& [key, value] : {std::pair{"coinPurchasePage", &defaults.coinPurchasePage},
                                   std::pair{"communityPage", &defaults.communityPage},
                                   std::pair{"supporterPage", &defaults.supporterPage}}) {
    if (!career->contains(key)) (*career)[key] = *value;
  }
}

}  // namespace

server::CoreServerConfig ParseConfigDocument(const std::string& text) {
  vyjson::json document = vyjson::json::parse(text);
  AddLaterKeys(document);
  auto config = vyjson::from_json<server::CoreServerConfig>(document);
  CheckConfigRanges(document);
  return config;
}

ConfigFile::ConfigFile(std::string path, const server::CoreServerConfig& defaults)
    : path_(std::move(path)), config_(defaults) {
  std::string text;
  {
    std::ifstream in(path_);
    if (in.is_open() && in.good()) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // A missing, unreadable or empty file means "start from the defaults" and gets written out.
  if (text.empty()) {
    Save();
    return;
  }
  try {
    config_ = ParseConfigDocument(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        fmt::format("vek::ConfigFile.ctor => Can't parse config file {}: '{}'", path_, e.what()));
  }
}

ConfigFile::~ConfigFile() {
  try {
    Save();
  } catch (...) {
    // Nothing may leave a destructor; the file keeps its last content.
  }
}

void ConfigFile::Save() {
  ReplaceFileAtomically(path_, ConfigDocumentText(config_));
}

}  // namespace vek
