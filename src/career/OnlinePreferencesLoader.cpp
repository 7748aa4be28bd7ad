/*
 * Fetches a player's three game-option documents, one after another, and fills an
 * OnlinePreferences from them. LoadDocument does each fetch and read. It turns a failed fetch, or
 * an exception from the reader, into an empty optional. The profile preferences stay optional,
 * while the music-track and keybind lists fall back to empty vectors. Nothing here ever fails the
 * caller.
 */
#include "career/OnlinePreferencesLoader.h"

#include <exception>
#include <optional>
#include <string_view>

#include <spdlog/logger.h>

#include "wire/packets/PreferenceDocuments.h"

namespace vek::career {

namespace {

// The return type follows the reader, an optional of whatever read returns, so one helper serves
// all three document shapes.
template <class Read>
auto LoadDocument(ICareerService& api, const std::string& username, std::string_view key, Read read,
                  spdlog::logger& logger) -> std::optional<decltype(read(std::string_view{}))> {
  const auto fetched = api.GetPlayerData(username, std::string(key));
  if (fetched.failed) return std::nullopt;
  try {
    return read(fetched.data->data);
  } catch (const std::exception& e) {
    // Only std::exception is caught. The line names both the key and the player so the stored
    // document can be found.
    logger.error("vek::OnlineCareerService => Ignoring unreadable document '{}' of player '{}': {}", key,
                 username, e.what());
    return std::nullopt;
  }
}

}  // namespace

packets::career::OnlinePreferences LoadOnlinePreferences(ICareerService& api, const std::string& username,
                                                         spdlog::logger& logger) {
  using namespace packets::career;
  OnlinePreferences preferences;
  preferences.preferences =
      LoadDocument(api, username, kProfilePreferencesDataKey, ReadProfilePreferencesDocument, logger);
  preferences.music_tracks =
      LoadDocument(api, username, kMelovoxPreferencesDataKey, ReadMelovoxDocument, logger)
          .value_or(std::vector<vek::OnlineProfileMelovoxRecord>{});
  preferences.controller_keybinds =
      LoadDocument(api, username, kControllerConfigDataKey, ReadControllerConfigDocument, logger)
          .value_or(std::vector<ControllerKeyBinding>{});
  return preferences;
}

}  // namespace vek::career
