#pragma once
// Binds the server's configuration record to its JSON file: a missing or empty file is written
// from the defaults, a file that is there but cannot be read is an error, any other file must
// hold every key, and the record is written back on
// request and when the object goes away. Members of the file that no section declares are kept
// on writing; a file that someone changed since the server read or wrote it is never written over.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/fwd.h>

#include "core/CoreServerConfig.h"

namespace vek {

// A member of the file that no section declares (core/ConfigDocumentKeys.h); named here only, so
// that the files holding a ConfigFile need not compile nlohmann-json's whole document type.
struct UnknownMember;

class ConfigFile {
 public:
  // Throws std::runtime_error "vek::ConfigFile.ctor => Can't parse config file <path>: '<why>'"
  // when the file cannot be read as a configuration, and "... Can't read config file <path>:
  // '<the system's reason>'" when it is there but cannot be read (a folder, a broken link, a
  // permission), and "... Can't read config file <path>: 'it is a <kind>, not a regular file'"
  // for a named pipe, a socket or a device, without opening it; the file is then left as it was.
  ConfigFile(std::string path, const server::CoreServerConfig& defaults);
  // Saves first.
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // Where the warning of a save that left an edited file alone goes; without one it is not said.
  void SetLogger(std::shared_ptr<spdlog::logger> logger) { logger_ = std::move(logger); }

  // Replaces the file with the record and the file's unknown members. Reports nothing when the
  // file cannot be written: it stays as it was. When the file is no longer what the server last
  // read or wrote (an owner's edit while it ran), it stays as it is and the logger is told which
  // of the server's own changes the file lacks, if any.
  void Save();

  server::CoreServerConfig& Config() { return config_; }
  const server::CoreServerConfig& Config() const { return config_; }
  const std::string& Path() const { return path_; }
  // The dotted names of the file's members that no section declares, as loaded.
  std::vector<std::string> UnknownKeys() const;

 private:
  std::string Document() const;

  std::string path_;
  server::CoreServerConfig config_;
  std::vector<UnknownMember> unknown_;
  // The file's text as the server last read or wrote it; empty when there was no file to read.
  std::optional<std::string> on_disk_;
  // The edited file last left as it is, and what the server would have written over it.
  std::optional<std::pair<std::optional<std::string>, std::string>> left_as_it_is_;
  std::shared_ptr<spdlog::logger> logger_;
};

// The file's text for a record: keys sorted at every level, 4-space indent, empty lists as null,
// no line break at the end.
std::string ConfigDocumentText(const server::CoreServerConfig& config);

// A record from the file's text, every key required and the checked keys in range. Throws the
// JSON layer's error (or the range error) without the file frame.
server::CoreServerConfig ParseConfigDocument(const std::string& text);

}  // namespace vek
