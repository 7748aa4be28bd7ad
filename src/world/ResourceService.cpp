#include "world/ResourceService.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/Sha256Hex.h"

namespace vek::server {

namespace fs = std::filesystem;

namespace {

// Scripts are read as text: a CR LF pair becomes LF and a Ctrl-Z byte ends the data.
std::vector<std::uint8_t> TextModeContents(std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x1A) break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

// A file that cannot be opened counts as empty.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ResourceService::ResourceService(std::shared_ptr<spdlog::logger> logger, const ResourcesConfig& resources)
    : logger_(std::move(logger)), root_(resources.resourcesRoot) {}

void ResourceService::ReloadResources() {
  std::lock_guard lock(mutex_);
  const fs::path scripts = root_ / "scripts";
  const fs::path game = root_ / "game";
  const fs::path misc = root_ / "misc";
  for (const fs::path& folder : {scripts, game, misc}) fs::create_directories(folder);
  resources_.clear();
  LoadCategory(ResourceType::Scripts, scripts);
  LoadCategory(ResourceType::Game, game);
  LoadCategory(ResourceType::Misc, misc);
}

void ResourceService::LoadCategory(ResourceType type, const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    auto data = std::make_shared<ResourceData>();
    data->type = type;
    data->path =
        type == ResourceType::Game ? entry.path().lexically_relative(folder).string() : entry.path().string();
    data->contents = ReadBytes(entry.path());
    if (type == ResourceType::Scripts) data->contents = TextModeContents(std::move(data->contents));
    data->key = Sha256Hex(data->contents);
    logger_->info("ResourceService::LoadResource() => Loaded resource '{}'->'{}' - key={}..{} size={} bytes",
                  entry.path().string(), data->path, data->key.substr(0, 8),
                  data->key.substr(data->key.size() - 8), data->contents.size());
    resources_.push_back(std::move(data));
  }
}

}  // namespace vek::server
