#pragma once
// What counting one finished race answers: the stored progression and the profile read after it.
#include "career/CareerProgressionExtendedData.h"
#include "wire/packets/career.h"

namespace vek::career {

struct RaceCompletion {
  server::CareerProgressionExtendedData progression;
  packets::career::ProfileDetails profile;
};

}  // namespace vek::career
