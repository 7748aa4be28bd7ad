#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it.
// The folder sits where another user may enter it (see TempFolder.cpp).
#include <filesystem>

namespace vek::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vek::test
