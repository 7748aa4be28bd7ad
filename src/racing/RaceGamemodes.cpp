/*
 * Registers each race mode with the gamemode factory under its definition name, after checking
 * that the service area is complete. Each creator keeps a copy of the area and builds a fresh mode
 * from the lobby, a logger and those services every time it is called.
 */
#include "racing/RaceGamemodes.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "racing/CircuitRaceGamemode.h"
#include "racing/GamemodeFactory.h"
#include "racing/LapKnockoutRaceGamemode.h"
#include "racing/PursuitKnockoutRaceGamemode.h"
#include "racing/SpeedtrapRaceGamemode.h"
#include "racing/SprintRaceGamemode.h"

namespace vek::server {

namespace {

template <class Mode>
GamemodeFactory::Creator Creator(const RaceArea& area) {
  // The area is captured by value, so each creator holds its own references to the services.
  return [area](GameLobby& lobby, std::shared_ptr<spdlog::logger> logger) -> std::unique_ptr<IRaceGamemode> {
    return std::make_unique<Mode>(&lobby, std::move(logger), area);
  };
}

}  // namespace

void RegisterRaceGamemodes(GamemodeFactory& factory, const RaceArea& area) {
  // Checked here, once: the modes use them without asking.
  if (!area.players || !area.verification || !area.dialogs || !area.career) {
    // Throws before any registration, so an incomplete area leaves the factory unchanged.
    throw std::invalid_argument("RegisterRaceGamemodes: the race modes need every service of their area");
  }
  factory.Register("vek.gamemodes.Sprint", Creator<SprintRaceGamemode>(area));
  factory.Register("vek.gamemodes.Circuit", Creator<CircuitRaceGamemode>(area));
  factory.Register("vek.gamemodes.Speedtrap", Creator<SpeedtrapRaceGamemode>(area));
  factory.Register("vek.gamemodes.LapKnockout", Creator<LapKnockoutRaceGamemode>(area));
  factory.Register("vek.gamemodes.PursuitKnockout", Creator<PursuitKnockoutRaceGamemode>(area));
}

}  // namespace vek::server
