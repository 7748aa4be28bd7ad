#pragma once
// The one road by which a career profile reaches a client.
#include "wire/packets/career.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::career {

void SendProfileDetails(rivo::DualConnection& connection, const packets::career::ProfileDetails& profile);

}  // namespace vek::career
