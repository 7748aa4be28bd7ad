#include "login/AdminsFile.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace vek::server {

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

bool IsListedInAdminsFile(std::string_view path, std::string_view username) {
  std::ifstream file{std::string(path)};
  std::string line;
  while (std::getline(file, line)) {
    // Text mode on the server's home platform ends a CR LF line like an LF one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (EqualFolded(line, username)) return true;
  }
  return false;
}

}  // namespace vek::server
