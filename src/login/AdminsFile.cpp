#include "login/AdminsFile.h"

#include <fstream>
#include <string>

#include "core/AsciiCase.h"

namespace vek::server {

namespace {

// Calls visit with each line until it returns true; whether one did.
template <class Visit>
bool AnyLine(std::string_view path, Visit visit) {
  std::ifstream file{std::string(path)};
  std::string line;
  while (std::getline(file, line)) {
    // Text mode on the server's home platform ends a CR LF line like an LF one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (visit(line)) return true;
  }
  return false;
}

}  // namespace

bool IsListedInAdminsFile(std::string_view path, std::string_view username) {
  return AnyLine(path, [&](const std::string& line) { return SameIgnoringAsciiCase(line, username); });
}

std::set<std::string> AdminsFileNames(std::string_view path) {
  std::set<std::string> names;
  AnyLine(path, [&](const std::string& line) {
    names.insert(AsciiLower(line));
    return false;
  });
  return names;
}

}  // namespace vek::server
