#include "TransportProbe.h"

#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

rivo::HandlerResult OnProbe(rivo::DualConnection& connection, const Packet<Probe>& packet) {
  connection.Send(Packet<Probe>(packet.body, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

[[maybe_unused]] const bool kRegistered = rivo::HandlerSystem::RegisterHandler<Probe, &OnProbe>();

}  // namespace
}  // namespace vek::test
