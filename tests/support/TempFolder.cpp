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

}  // namespace

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("vek-test-" + std::to_string(random()));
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
