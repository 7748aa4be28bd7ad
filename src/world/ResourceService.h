#pragma once
// The files a server hands its clients: every file under the "scripts", "game" and "misc" folders
// of the resources root, held in memory and named by the SHA-256 of its contents.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/config/ResourcesConfig.h"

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
  static constexpr std::string_view component_name = "class vek::server::ResourceService";

  // Loads nothing.
  ResourceService(std::shared_ptr<spdlog::logger> logger, const ResourcesConfig& resources);
  ResourceService(const ResourceService&) = delete;
  ResourceService& operator=(const ResourceService&) = delete;

  // Rebuilds the list from the three folders (scripts, game, misc, in that order), creating the
  // folders that are missing. File-system errors leave as std::filesystem::filesystem_error.
  void ReloadResources();

 private:
  void LoadCategory(ResourceType type, const std::filesystem::path& folder);

  std::shared_ptr<spdlog::logger> logger_;
  std::filesystem::path root_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const ResourceData>> resources_;
};

}  // namespace vek::server
