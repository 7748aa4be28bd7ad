/*
 * Reads the race files and the gamemode definitions file from disk. ReadWholeFile loads a file
 * with a size cap and an emptiness check and serves both readers. LoadRacesRecursive first
 * requires the top folder to exist. It then walks sub-folders depth first, down to a depth limit,
 * and parses each .json file into a race it appends to the list. A failure inside one race file,
 * or anywhere in the definitions file, is caught and logged as a warning, so one bad file does not
 * stop the rest.
 */
#include "racing/RaceFiles.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "wire/EnumTable.h"
#include "wire/Vyjson.h"

namespace vek::server {

namespace fs = std::filesystem;

namespace {

// The file is opened before its size is checked. A size query that fails leaves the cap unchecked
// and the read goes on. The caller supplies both error texts so that the message names the kind of
// file.
std::string ReadWholeFile(const fs::path& path, const char* open_error, const char* empty_error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(open_error);
  std::error_code ec;
  if (const auto size = fs::file_size(path, ec); !ec && size > kMaxRaceFileBytes) {
    throw std::runtime_error("File too large");
  }
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // An empty file is refused here, so it is reported as empty rather than as a parse failure.
  if (text.empty()) throw std::runtime_error(empty_error);
  return text;
}

void LoadRaceFile(const fs::path& path, spdlog::logger& logger, RaceList& races) {
  try {
    const std::string text = ReadWholeFile(path, "Failed to open race file", "Race file empty");
    // The race is held as a shared pointer to const, so nothing reached through the list can
    // change it.
    auto race =
        std::make_shared<const GameplayRaceInfo>(vyjson::from_json<GameplayRaceInfo>(vyjson::parse(text)));
    races.push_back(race);
    logger.info("vek::LobbyService.LoadRacesRecursive() => Loaded race {}:'{}' ({} km, {} checkpoints)",
                enum_table<GameplayRaceType>::_to_string(race->type), race->id, race->length / 1000.0f,
                race->checkpoints.size());
  } catch (const std::exception& e) {
    // Any exception from reading, parsing or converting lands here, and then only this race is
    // skipped.
    logger.warn("vek::LobbyService.LoadRacesRecursive() => Failed to load GameplayRaceInfo at path '{}': {}",
                path.string(), e.what());
  }
}

}  // namespace

void RequireRaceFolder(const fs::path& folder) {
  std::error_code ec;
  // An empty path or an existing folder passes. An error from is_directory goes into ec and counts
  // as "not a folder".
  if (folder.empty() || fs::is_directory(folder, ec)) return;
  // The message names the absolute path, made canonical where that works, so the working directory
  // that a relative setting was resolved against is visible. If weakly_canonical fails, the plain
  // absolute path is kept.
  fs::path looked_for = fs::absolute(folder, ec);
  if (fs::path resolved = fs::weakly_canonical(looked_for, ec); !ec) looked_for = resolved;
  throw std::runtime_error(fmt::format(
      "No race folder: racing.raceInfoSetPath is '{}', and {} is not a folder. Start the server from the folder that holds '{}' (scripts/run starts it in run/), or set racing.raceInfoSetPath to the folder of the race files.",
      folder.string(), looked_for.string(), folder.string()));
}

void LoadRacesRecursive(const fs::path& folder, spdlog::logger& logger, RaceList& races, int depth) {
  if (folder.empty()) return;
  // Only the top call checks the folder; sub-folders come from a listing and existed when they
  // were listed.
  if (depth == 0) RequireRaceFolder(folder);
  // Depth 0 is the race folder itself, so folders down to 32 levels below it are still walked.
  if (depth > kMaxRaceFolderDepth) {
    logger.warn("vek::LobbyService.LoadRacesRecursive() => Folder '{}' is nested too deep; skipped",
                folder.string());
    return;
  }
  // Without an error_code, directory_iterator throws filesystem_error when a folder cannot be
  // listed, and that reaches the caller. Races are appended in the order the file system lists the
  // entries.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      LoadRacesRecursive(entry.path(), logger, races, depth + 1);
    } else if (entry.is_regular_file() && entry.path().extension() == ".json") {
      LoadRaceFile(entry.path(), logger, races);
    }
  }
}

void ReadGamemodeDefinitions(const std::string& path, spdlog::logger& logger,
                             GamemodeDefinitions& definitions) {
  try {
    const std::string text = ReadWholeFile(path, "Failed to open definitions file", "Definitions file empty");
    // The whole file must be a JSON object mapping strings to strings; any other shape throws
    // before anything is stored.
    const auto document = vyjson::parse(text).get<std::map<std::string, std::string>>();
    for (const auto& [type_name, gamemode] : document) {
      // Type names match regardless of case and are stored under the canonical spelling, so
      // "sprint" and "Sprint" fill one entry, the later in key order winning. A failure here ends
      // the read, and the entries already written in this loop stay.
      const GameplayRaceType type = enum_table<GameplayRaceType>::_from_string_nocase(type_name);
      definitions[enum_table<GameplayRaceType>::_to_string(type)] = gamemode;
    }
    // The count covers every stored entry, including those kept from earlier reads.
    logger.info("vek::LobbyService.ReloadGamemodeDefinitions() => Loaded {} gamemode definitions:",
                definitions.size());
    for (const auto& [type_name, gamemode] : definitions) logger.info("     {} -> {}", type_name, gamemode);
  } catch (const std::exception& e) {
    logger.warn(
        "vek::LobbyService.ReloadGamemodeDefinitions() => Failed to load GamemodeDefinitionsConfig at path '{}': {}",
        path, e.what());
  }
}

}  // namespace vek::server
