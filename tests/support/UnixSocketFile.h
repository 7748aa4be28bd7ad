#pragma once
// A socket file, as a program listening on a local socket leaves it: a path that holds no file.
#include <filesystem>

namespace vek::test {

// Binds a local socket at path and closes it again, leaving the socket file there.
void BindUnixSocket(const std::filesystem::path& path);

}  // namespace vek::test
