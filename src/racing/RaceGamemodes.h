#pragma once
// The race modes under the names the gamemode definitions use.
#include "racing/RaceArea.h"

namespace vek::server {

class GamemodeFactory;

// Every mode the factory makes is handed the area's services, each of which must be there.
void RegisterRaceGamemodes(GamemodeFactory& factory, const RaceArea& area);

}  // namespace vek::server
