/*
 * Changes the working directory for an object's lifetime, then restores it.
 */
#include "support/WorkingDirectory.h"

#include <system_error>

namespace vek::test {

WorkingDirectory::WorkingDirectory(const std::filesystem::path& path)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  // The error-code overload keeps a failed restore from throwing out of the destructor.
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace vek::test
