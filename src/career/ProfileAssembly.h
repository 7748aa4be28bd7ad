#pragma once
// The ProfileDetails a client shows its career from, read anew from the career web API.
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "career/ICareerService.h"
#include "wire/packets/career.h"

namespace vek::career {

// Blocking: eight career calls, a ninth writing the progression of a player who has none. Fails
// with the first failed call of the profile, vehicles, stock or markers, and with the progression
// read's failure when that is anything but NotFound: a level made up there would show a player
// with a stored career as a beginner. Throws on an unreadable progression document.
ServiceResponse<packets::career::ProfileDetails> AssembleProfileDetails(
    ICareerService& api, const std::string& username, const std::vector<std::string>& stock_categories,
    spdlog::logger& logger);

}  // namespace vek::career
