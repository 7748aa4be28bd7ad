/*
 * Answers each probe on the connection it came in on, echoing its body; ProbeHandlers puts that
 * one handler in a new table and hands it back read-only.
 */
#include "TransportProbe.h"

#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

rivo::HandlerResult OnProbe(rivo::DualConnection& connection, const Packet<Probe>& packet) {
  // The header takes this connection's id, which RoundTrip returns.
  connection.Send(Packet<Probe>(packet.body, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

}  // namespace

void RegisterProbeHandler(rivo::HandlerSystem& handlers) {
  handlers.Register<Probe, &OnProbe>(rivo::kAnyOnStrand);
}

std::shared_ptr<const rivo::HandlerSystem> ProbeHandlers() {
  auto handlers = std::make_shared<rivo::HandlerSystem>();
  RegisterProbeHandler(*handlers);
  return handlers;
}
}  // namespace vek::test
