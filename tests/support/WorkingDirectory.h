#pragma once
// Makes a test's folder the working directory while it lives: the server reads some files
// (administrators, tuning prices) relative to it.
#include <filesystem>

namespace vek::test {

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace vek::test
