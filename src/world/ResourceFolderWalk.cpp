/*
 * Walks one resource folder depth first and hands each regular file, or each link to a file inside
 * the root, to the caller's callbacks. Walk resolves the root once; then Folder and Entry call
 * each other per entry, with depth counting the folders below the start. Every error becomes a
 * skipped call instead of a throw.
 */
#include "world/ResourceFolderWalk.h"

#include <algorithm>
#include <system_error>

namespace vek::server {

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& path, const fs::path& root) {
  // Compares whole path components, so a target under /resources-old is not inside /resources even
  // though the root is a string prefix of it.
  const auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

class Walk {
 public:
  Walk(const fs::path& root, const ResourceWalkCallbacks& callbacks) : callbacks_(callbacks) {
    std::error_code ec;
    root_ = fs::canonical(root, ec);
    if (ec) root_ = fs::weakly_canonical(root, ec);
  }

  void Folder(const fs::path& folder, std::size_t depth) {
    if (depth > kMaxResourceFolderDepth) return callbacks_.skipped(folder, "nested too deep");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) Entry(it->path(), depth);
    if (ec) callbacks_.skipped(folder, ec.message());
  }

 private:
  void Entry(const fs::path& path, std::size_t depth) {
    std::error_code ec;
    // symlink_status does not follow the link, so a link to a folder is seen as a link here and
    // never reaches Folder.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec) return callbacks_.skipped(path, ec.message());
    if (fs::is_directory(own)) return Folder(path, depth + 1);
    if (fs::is_regular_file(own)) return callbacks_.file(path);
    if (!fs::is_symlink(own)) return;  // sockets, pipes, devices: not resources

    const fs::path target = fs::canonical(path, ec);
    if (ec) return callbacks_.skipped(path, ec.message());
    if (!Inside(target, root_)) return callbacks_.skipped(path, "its link leads outside the resources root");
    if (fs::is_regular_file(fs::status(target, ec)) && !ec) return callbacks_.file(path);
    // A link to a folder is not walked; what it points at inside the root is walked where it lies.
  }

  const ResourceWalkCallbacks& callbacks_;
  fs::path root_;
};

}  // namespace

void WalkResourceFolder(const fs::path& folder, const fs::path& root,
                        const ResourceWalkCallbacks& callbacks) {
  Walk(root, callbacks).Folder(folder, 0);
}

}  // namespace vek::server
