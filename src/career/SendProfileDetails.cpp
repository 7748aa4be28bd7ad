/*
 * Wraps the profile in its packet, with 0 as the packet's second argument, and sends it on the
 * given connection.
 */
#include "career/SendProfileDetails.h"

#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"

namespace vek::career {

void SendProfileDetails(rivo::DualConnection& connection, const packets::career::ProfileDetails& profile) {
  connection.Send(Packet<packets::career::ProfileDetails>(profile, 0));
}

}  // namespace vek::career
