#pragma once
// The three JSON documents the career data keeps a player's game options in, as compact JSON
// text. An empty list is the document null, and null reads back as an empty list.
//
// A float that is not finite would be written as null, which no float member accepts on
// reading, so one bad value would make the whole document unreadable: such a value is stored
// as 0 instead. Likewise a text that is not UTF-8 would make the document unwritable: each
// invalid byte is stored as U+FFFD instead. The binary road carries both unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "wire/packets/preferences.h"

namespace vek::packets::career {

// Career data keys of the three documents.
inline constexpr std::string_view kProfilePreferencesDataKey = "tolm.vek.OnlineProfilePreferences";
inline constexpr std::string_view kMelovoxPreferencesDataKey = "tolm.vek.MelovoxPreferences";
inline constexpr std::string_view kControllerConfigDataKey = "tolm.vek.PCControllerConfig";

std::string WriteProfilePreferencesDocument(const vek::OnlineProfilePreferences& preferences);
std::string WriteMelovoxDocument(const std::vector<vek::OnlineProfileMelovoxRecord>& tracks);
std::string WriteControllerConfigDocument(const std::vector<ControllerKeyBinding>& keybinds);

// Each read fails with the JSON library's parse error or the record texts of the JSON encoding.
vek::OnlineProfilePreferences ReadProfilePreferencesDocument(std::string_view text);
std::vector<vek::OnlineProfileMelovoxRecord> ReadMelovoxDocument(std::string_view text);
std::vector<ControllerKeyBinding> ReadControllerConfigDocument(std::string_view text);

}  // namespace vek::packets::career
