#include "login/AdminsFile.h"

#include <fstream>
#include <string>

#include "core/AsciiCase.h"

namespace vek::server {

bool IsListedInAdminsFile(std::string_view path, std::string_view username) {
  std::ifstream file{std::string(path)};
  std::string line;
  while (std::getline(file, line)) {
    // Text mode on the server's home platform ends a CR LF line like an LF one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (SameIgnoringAsciiCase(line, username)) return true;
  }
  return false;
}

}  // namespace vek::server
