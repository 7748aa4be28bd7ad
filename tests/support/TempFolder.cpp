#include "support/TempFolder.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vek::test {

namespace fs = std::filesystem;

namespace {

// Names are drawn at random; a clash with a folder left by another run only costs a retry.
constexpr int kNameAttempts = 100;

// Some tests run a program as another user, who must enter their folders: a temporary folder
// inside one only its owner may enter (TMPDIR pointing into a private folder, as a CI job may set
// it) would shut that user out, so the folders then go to /tmp, which everyone may enter.
fs::path Root() {
  const fs::path temp = fs::temp_directory_path();
  std::error_code ec;
  for (fs::path folder = fs::absolute(temp, ec); !ec && !folder.empty(); folder = folder.parent_path()) {
    const fs::perms perms = fs::status(folder, ec).permissions();
    if (!ec && (perms & fs::perms::others_exec) == fs::perms::none) {
      return fs::is_directory("/tmp", ec) ? fs::path("/tmp") : temp;
    }
    if (folder == folder.root_path()) break;
  }
  return temp;
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device random;
  const fs::path root = Root();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path candidate = root / ("vek-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace vek::test
