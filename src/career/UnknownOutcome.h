#pragma once
// A career call cut off after it may have reached the backend (a read time-out, say) has an
// unknown outcome: the backend may have carried it out. The career client marks such a failure
// with this text, and whoever would undo or redo the call must not act on a guess.
#include <string_view>

#include "career/ServiceResponse.h"

namespace vek::career {

inline constexpr std::string_view kUnknownOutcomeText =
    " (the outcome is unknown: the backend may have carried it out)";

template <class T>
bool IsOutcomeUnknown(const ServiceResponse<T>& response) {
  return response.failed && response.error == ServiceErrorType::InternalError && response.message &&
         response.message->ends_with(kUnknownOutcomeText);
}

}  // namespace vek::career
