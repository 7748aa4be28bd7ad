#pragma once
// The race modes under the names the gamemode definitions use.
namespace vek::server {

class GamemodeFactory;

void RegisterRaceGamemodes(GamemodeFactory& factory);

}  // namespace vek::server
