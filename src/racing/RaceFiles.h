#pragma once
// Reading the race files and the gamemode definitions file.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "racing/GameplayRaceInfo.h"

namespace vek::server {

using RaceList = std::vector<std::shared_ptr<const GameplayRaceInfo>>;
// Canonical GameplayRaceType name to gamemode name, in byte order of the names.
using GamemodeDefinitions = std::map<std::string, std::string>;

// A race file is a few kilobytes; a larger one is refused rather than read into memory whole.
inline constexpr std::uintmax_t kMaxRaceFileBytes = 4 * 1024 * 1024;
// Folders below this depth are not walked: a link back up the tree would otherwise never end.
inline constexpr int kMaxRaceFolderDepth = 32;

// Throws a std::runtime_error naming the setting, the folder it looked for and the two ways out
// when the race folder (the value of racing.raceInfoSetPath) is not a folder; an empty path is
// none to look for. A server started from the wrong folder learns so from this.
void RequireRaceFolder(const std::filesystem::path& folder);

// Appends every race read from the ".json" files of the folder and its sub-folders, depth first.
// A file that cannot be read is logged and skipped. The race folder itself must exist
// (RequireRaceFolder); throws a file-system error when a folder cannot be listed; an empty path
// lists nothing.
void LoadRacesRecursive(const std::filesystem::path& folder, spdlog::logger& logger, RaceList& races,
                        int depth = 0);

// Reads the definitions file into definitions, replacing the entries it names; never throws. On a
// failure the entries stored before it stay.
void ReadGamemodeDefinitions(const std::string& path, spdlog::logger& logger,
                             GamemodeDefinitions& definitions);

}  // namespace vek::server
