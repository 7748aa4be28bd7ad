#pragma once
// The progression document and the welcome mark of the career data, beside the three game-option
// documents (wire/packets/PreferenceDocuments.h).
#include <string>
#include <string_view>

#include "career/CareerProgressionExtendedData.h"

namespace vek::career {

inline constexpr std::string_view kProgressionDataKey = "tolm.vek.CareerProgressionExtendedData";
// Any record under this key means the player dismissed the welcome dialog; its text is not read.
inline constexpr std::string_view kWelcomeMessageSkippedDataKey = "tolm.vek.InitialWelcomeMessageSkipped";
inline constexpr std::string_view kWelcomeMessageSkippedText = "1";

// Compact JSON, members in byte order of their keys.
std::string WriteProgressionDocument(const server::CareerProgressionExtendedData& progression);
// Fails with the JSON library's parse error or the record texts of the JSON encoding.
server::CareerProgressionExtendedData ReadProgressionDocument(std::string_view text);

}  // namespace vek::career
