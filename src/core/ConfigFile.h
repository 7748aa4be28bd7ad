#pragma once
// Binds the server's configuration record to its JSON file: a missing or empty file is written
// from the defaults, any other file must hold every key, and the record is written back on
// request and when the object goes away.
#include <string>

#include "core/CoreServerConfig.h"

namespace vek {

class ConfigFile {
 public:
  // Throws std::runtime_error "vek::ConfigFile.ctor => Can't parse config file <path>: '<why>'"
  // when the file cannot be read as a configuration; the file is then left as it was.
  ConfigFile(std::string path, const server::CoreServerConfig& defaults);
  // Saves first.
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // Replaces the file with the record. Reports nothing: a file that cannot be written stays as
  // it was.
  void Save();

  server::CoreServerConfig& Config() { return config_; }
  const server::CoreServerConfig& Config() const { return config_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  server::CoreServerConfig config_;
};

// The file's text for a record: keys sorted at every level, 4-space indent, empty lists as null,
// no line break at the end.
std::string ConfigDocumentText(const server::CoreServerConfig& config);

// A record from the file's text, every key required and the checked keys in range. Throws the
// JSON layer's error (or the range error) without the file frame.
server::CoreServerConfig ParseConfigDocument(const std::string& text);

}  // namespace vek
