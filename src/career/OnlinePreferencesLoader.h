#pragma once
// The three game-option documents of a player, as a profile carries them.
#include <string>

#include <spdlog/fwd.h>

#include "career/ICareerService.h"
#include "wire/packets/preferences.h"

namespace vek::career {

// A document that cannot be fetched is absent. A stored document that cannot be read is absent
// too, with one log line: failing the whole profile for it would lock the player out of the
// career until someone repaired the document by hand. Blocking: three career calls.
packets::career::OnlinePreferences LoadOnlinePreferences(ICareerService& api, const std::string& username,
                                                         spdlog::logger& logger);

}  // namespace vek::career
