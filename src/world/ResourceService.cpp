/*
 * Loads the files of three resource folders into memory under a lock and serves listings and
 * lookups by content hash. ReloadResources clears the list and walks scripts, game and misc in
 * turn. Each file the walk reports goes through LoadResource, which reads it, converts scripts to
 * text form, hashes the contents and appends a shared, read-only ResourceData. ListResources and
 * FindResource take the same mutex and read the list in load order.
 */
#include "world/ResourceService.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <spdlog/logger.h>

#include "core/Sha256Hex.h"
#include "world/ResourceFolderWalk.h"

namespace vek::server {

namespace fs = std::filesystem;

namespace {

// Scripts are read as text: a CR LF pair becomes LF and a Ctrl-Z byte ends the data.
std::vector<std::uint8_t> TextModeContents(std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For example, the bytes "a\r\nb\x1Ac" become "a\nb", while a lone CR is kept.
    if (bytes[i] == 0x1A) break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

// None when the file cannot be opened or read to its end.
std::optional<std::vector<std::uint8_t>> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

ResourceService::ResourceService(std::shared_ptr<spdlog::logger> logger, const ResourcesConfig& resources)
    : logger_(std::move(logger)), root_(resources.resourcesRoot) {}

void ResourceService::ReloadResources() {
  std::lock_guard lock(mutex_);
  const fs::path scripts = root_ / "scripts";
  const fs::path game = root_ / "game";
  const fs::path misc = root_ / "misc";
  // The folders are created before the clear, so if creating one throws, the previous list is
  // still in place.
  for (const fs::path& folder : {scripts, game, misc}) fs::create_directories(folder);
  resources_.clear();
  LoadCategory(ResourceType::Scripts, scripts);
  LoadCategory(ResourceType::Game, game);
  LoadCategory(ResourceType::Misc, misc);
}

std::vector<packets::resources::ResourceEntry> ResourceService::ListResources() const {
  std::lock_guard lock(mutex_);
  std::vector<packets::resources::ResourceEntry> entries;
  entries.reserve(resources_.size());
  for (const auto& resource : resources_) {
    entries.push_back({static_cast<std::uint32_t>(resource->type), resource->key, resource->path});
  }
  return entries;
}

std::shared_ptr<const ResourceData> ResourceService::FindResource(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& resource : resources_) {
    // Files with identical contents share a key, and the first one in load order answers.
    if (resource->key == key) return resource;
  }
  return nullptr;
}

void ResourceService::LoadCategory(ResourceType type, const fs::path& folder) {
  WalkResourceFolder(folder, root_,
                     {[&](const fs::path& file) { LoadResource(type, folder, file); },
                      [&](const fs::path& path, const std::string& reason) {
                        logger_->warn("ResourceService::LoadResource() => Skipped '{}': {}", path.string(),
                                      reason);
                      }});
}

void ResourceService::LoadResource(ResourceType type, const fs::path& folder, const fs::path& file) {
  std::optional<std::vector<std::uint8_t>> contents = ReadBytes(file);
  if (!contents) {
    logger_->warn("ResourceService::LoadResource() => Skipped '{}': it cannot be read", file.string());
    return;
  }
  auto data = std::make_shared<ResourceData>();
  data->type = type;
  // A game file at root/game/maps/a.bin is listed as maps/a.bin, while scripts and misc keep the
  // full path as walked.
  data->path = type == ResourceType::Game ? file.lexically_relative(folder).string() : file.string();
  data->contents =
      type == ResourceType::Scripts ? TextModeContents(std::move(*contents)) : std::move(*contents);
  // The key is computed after the text conversion, so a script's key covers the bytes that clients
  // receive.
  data->key = Sha256Hex(data->contents);
  logger_->info("ResourceService::LoadResource() => Loaded resource '{}'->'{}' - key={}..{} size={} bytes",
                file.string(), data->path, data->key.substr(0, 8), data->key.substr(data->key.size() - 8),
                data->contents.size());
  resources_.push_back(std::move(data));
}

}  // namespace vek::server
