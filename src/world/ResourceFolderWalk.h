#pragma once
// The walk over one category folder of the resources: depth first, each folder's entries in the
// order the file system lists them. Nothing found on the way is fatal: what cannot be reached or
// read is reported and skipped, so one bad entry never hides the rest.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace vek::server {

struct ResourceWalkCallbacks {
  // A regular file to load, by its path as reached from the folder.
  std::function<void(const std::filesystem::path&)> file;
  // An entry left out, and why.
  std::function<void(const std::filesystem::path&, const std::string& reason)> skipped;
};

// Folders nested deeper than this are a mistake or a trap; they are skipped with a line.
inline constexpr std::size_t kMaxResourceFolderDepth = 32;

// Walks folder, which lies inside root. Symbolic links are never walked into as folders (a link to
// an ancestor would never end); a link to a file is loaded only when its target lies inside root,
// so the resources never hand out a file from elsewhere on the machine.
void WalkResourceFolder(const std::filesystem::path& folder, const std::filesystem::path& root,
                        const ResourceWalkCallbacks& callbacks);

}  // namespace vek::server
