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

server::CoreServerConfig ParseConfigDocument(const std::string& text) {
  const vyjson::json document = vyjson::json::parse(text);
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
