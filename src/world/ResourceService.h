#pragma once
// The files a server hands its clients: every file under the "scripts", "game" and "misc" folders
// of the resources root, held in memory and named by the SHA-256 of its contents.
//
// Threading: mutex_ guards the list. A reload holds it throughout, so a listing or a download
// waits for the reload to end rather than seeing half a list; a ResourceData handed out stays
// valid after a reload has dropped it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/config/ResourcesConfig.h"
#include "wire/packets/resources.h"

namespace vek::server {

enum class ResourceType : std::uint32_t { Game = 0, Scripts = 1, Misc = 2 };

// One loaded file; never changed once built.
struct ResourceData {
  std::string key;  // Sha256Hex of contents
  ResourceType type = ResourceType::Game;
  // Game: relative to the "game" folder; Scripts and Misc: the whole path from the root.
  std::string path;
  std::vector<std::uint8_t> contents;
};

class ResourceService {
 public:
  // Loads nothing.
  ResourceService(std::shared_ptr<spdlog::logger> logger, const ResourcesConfig& resources);
  ResourceService(const ResourceService&) = delete;
  ResourceService& operator=(const ResourceService&) = delete;

  // Rebuilds the list from the three folders (scripts, game, misc, in that order), creating the
  // folders that are missing; a failure to create them leaves as std::filesystem::filesystem_error.
  // A file that cannot be reached or read during the walk is logged and left out.
  void ReloadResources();

  // Type, key and path of every loaded file, in load order.
  std::vector<packets::resources::ResourceEntry> ListResources() const;
  // The first file whose key is exactly this one; null when none is.
  std::shared_ptr<const ResourceData> FindResource(std::string_view key) const;

 private:
  void LoadCategory(ResourceType type, const std::filesystem::path& folder);
  void LoadResource(ResourceType type, const std::filesystem::path& folder,
                    const std::filesystem::path& file);

  std::shared_ptr<spdlog::logger> logger_;
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const ResourceData>> resources_;
};

}  // namespace vek::server
