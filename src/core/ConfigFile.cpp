#include "core/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/AtomicFile.h"
#include "core/BackendAddresses.h"
#include "core/ConfigDocumentKeys.h"
#include "core/ConfigRanges.h"
#include "core/FileKind.h"
#include "wire/Vyjson.h"

namespace vek {

namespace {

// The piece read at a time; a configuration is a few kilobytes.
constexpr std::size_t kConfigReadChunk = 4096;

vyjson::json DocumentOf(const server::CoreServerConfig& config) {
  vyjson::json document;
  vyjson::json_serializer::write_object(document, config);
  return document;
}

std::string Dumped(const vyjson::json& document) {
  return vyjson::dump(document, 4, vyjson::json::error_handler_t::strict);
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

// Why a file that is there cannot be read: a folder, a link to nowhere, a permission.
struct Unreadable {
  int error;
};

// A path that holds no regular file: a named pipe, a socket, a device.
struct NotRegular {
  const char* kind;
};

// A folder is refused by its read, with the system's reason.
bool IsSpecial(mode_t mode) {
  return !S_ISREG(mode) && !S_ISDIR(mode);
}

// The whole file, or nothing when there is no file at all. Throws Unreadable for anything else
// that keeps its content from being read, so that it is never taken for a first start, and
// NotRegular for what is not a file at all: opening a named pipe would wait for a writer for ever,
// with the start's signals already taken over, and a device is never the server's to write.
std::optional<std::string> ReadExisting(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && IsSpecial(named.st_mode))
    throw NotRegular{FileKindName(named.st_mode)};
  // Without waiting, should a pipe take the file's place between the look and the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A link whose target is gone is there, though opening it says there is nothing.
    struct stat entry {};
    if (error == ENOENT && ::lstat(path.c_str(), &entry) != 0) return std::nullopt;
    throw Unreadable{error};
  }
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && IsSpecial(opened.st_mode)) {
    ::close(fd);
    throw NotRegular{FileKindName(opened.st_mode)};
  }
  std::string content;
  char buffer[kConfigReadChunk];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      ::close(fd);
      if (error != 0) throw Unreadable{error};
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadWhole(const std::string& path) {
  try {
    return ReadExisting(path);
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const NotRegular&) {
    return std::nullopt;
  }
}

std::optional<std::string> ReadForLoad(const std::string& path) {
  try {
    return ReadExisting(path);
  } catch (const Unreadable& unreadable) {
    throw std::runtime_error(fmt::format("vek::ConfigFile.ctor => Can't read config file {}: '{}'", path,
                                         std::strerror(unreadable.error)));
  } catch (const NotRegular& special) {
    throw std::runtime_error(
        fmt::format("vek::ConfigFile.ctor => Can't read config file {}: 'it is a {}, not a regular file'",
                    path, special.kind));
  }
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
  vyjson::json document = vyjson::parse(text);
  AddLaterKeys(document);
  auto config = vyjson::from_json<server::CoreServerConfig>(document);
  CheckConfigRanges(document);
  server::CheckBackendSettings(config);
  return config;
}

ConfigFile::ConfigFile(std::string path, const server::CoreServerConfig& defaults)
    : path_(std::move(path)), config_(defaults), on_disk_(ReadForLoad(path_)) {
  // Only a missing or empty file means "start from the defaults" and gets written out.
  if (!on_disk_ || on_disk_->empty()) {
    Save();
    return;
  }
  try {
    config_ = ParseConfigDocument(*on_disk_);
    unknown_ = UnknownMembers(vyjson::parse(*on_disk_), DocumentOf(config_));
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
    return file ? vyjson::parse_or_discarded(*file) : vyjson::json();
  };
  const vyjson::json written = vyjson::parse(text);
  const std::vector<std::string> own = ChangedValues(parsed(on_disk_), written);
  const std::vector<std::string> lacking = ChangedValues(parsed(found), written);
  std::vector<std::string> lost;
  for (const std::string& change : own) {
    if (std::find(lacking.begin(), lacking.end(), change) != lacking.end()) lost.push_back(change);
  }
  if (lost.empty()) return;
  logger_->warn(
      "vek::ConfigFile => {} was changed while the server ran; it is left as it is, without what the server would have written: {}",
      path_, Listed(lost));
}

}  // namespace vek
