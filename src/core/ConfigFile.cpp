#include "core/ConfigFile.h"

#include <fmt/format.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/AtomicFile.h"
#include "core/ConfigRanges.h"
#include "wire/Vyjson.h"

namespace vek {

namespace {

vyjson::json DocumentOf(const server::CoreServerConfig& config) {
  vyjson::json document;
  vyjson::json_serializer::write_object(document, config);
  return document;
}

std::string Dumped(const vyjson::json& document) {
  return document.dump(4, ' ', false, vyjson::json::error_handler_t::strict);
}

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

// The whole file, or nothing when it cannot be opened (missing, unreadable).
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path);
  if (!in.is_open() || !in.good()) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

std::string ConfigDocumentText(const server::CoreServerConfig& config) {
  return Dumped(DocumentOf(config));
}

server::CoreServerConfig ParseConfigDocument(const std::string& text) {
  vyjson::json document = vyjson::json::parse(text);
  AddLaterKeys(document);
  auto config = vyjson::from_json<server::CoreServerConfig>(document);
  CheckConfigRanges(document);
  return config;
}

ConfigFile::ConfigFile(std::string path, const server::CoreServerConfig& defaults)
    : path_(std::move(path)), config_(defaults), on_disk_(ReadWhole(path_)) {
  // A missing, unreadable or empty file means "start from the defaults" and gets written out.
  if (!on_disk_ || on_disk_->empty()) {
    Save();
    return;
  }
  try {
    config_ = ParseConfigDocument(*on_disk_);
    unknown_ = UnknownMembers(vyjson::json::parse(*on_disk_), DocumentOf(config_));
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

std::vector<std::string> ConfigFile::UnknownKeys() const {
  std::vector<std::string> names;
  for (const UnknownMember& member : unknown_) names.push_back(DottedName(member.where));
  return names;
}

std::string ConfigFile::Document() const {
  vyjson::json document = DocumentOf(config_);
  AddUnknownMembers(document, unknown_);
  return Dumped(document);
}

void ConfigFile::Save() {
  const std::string text = Document();
  const std::optional<std::string> found = ReadWhole(path_);
  if (found == on_disk_) {
    if (ReplaceFileAtomically(path_, text)) on_disk_ = text;
    return;
  }
  // An owner edited the file while the server ran: the edit wins, and the owner learns which of
  // the server's own changes the file now lacks, once for each edit and change. Editing the file
  // and then restarting is the routine way to change the configuration: with no change of its own
  // left to write, the server has nothing to say.
  if (!logger_) return;
  if (left_as_it_is_ && left_as_it_is_->first == found && left_as_it_is_->second == text) return;
  left_as_it_is_.emplace(found, text);
  const auto parsed = [](const std::optional<std::string>& file) {
    return file ? vyjson::json::parse(*file, nullptr, /*allow_exceptions=*/false) : vyjson::json();
  };
  const vyjson::json written = vyjson::json::parse(text);
  const std::vector<std::string> own = ChangedValues(parsed(on_disk_), written);
  const std::vector<std::string> lacking = ChangedValues(parsed(found), written);
  std::vector<std::string> lost;
  for (const std::string& change : own) {
    if (std::find(lacking.begin(), lacking.end(), change) != lacking.end()) lost.push_back(change);
  }
  if (lost.empty()) return;
  logger_->warn("vek::ConfigFile => {} was changed while the server ran; it is left as it is, without what the "
                "server would have written: {}",
                path_, Listed(lost));
}

}  // namespace vek
