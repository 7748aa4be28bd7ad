#pragma once
// Carries out a priced garage change at the career backend: the junkman markers, then the money,
// then the block. The three are separate calls with no transaction, so when a later one is
// refused the earlier ones are undone (money given or taken back, markers handed back) and each
// undo is logged. A call whose outcome is unknown (cut off after it may have reached the backend)
// is not undone on a guess: it is logged as unknown and the player's profile is read again, so
// the log shows where the career stands.
#include <cstdint>
#include <string>

#include <spdlog/fwd.h>

#include "career/CustomizationPricing.h"
#include "career/ICareerService.h"

namespace vek::career {

// The failed call's response when a step fails, success when the block is stored.
ServiceResponse<void> SettleCustomization(ICareerService& api, spdlog::logger& logger,
                                          const std::string& username, std::int32_t career_cid,
                                          const CustomizationPlan& plan);

}  // namespace vek::career
