#pragma once
// The abuse scenarios. Each sends its abuse, probes the server while the abuse is in place, and
// leaves the connections the server must close in the context; the runner does the waiting and
// the checks that follow.
#include "abuse/ScenarioContext.h"

namespace vek::abuse {

// Connections that connect and never send a byte.
void RunIdle(ScenarioContext& context);
// Frames cut short: part of a length word, a length word alone, a header cut short, a body cut
// short.
void RunHalfSent(ScenarioContext& context);
// Length words over the frame limit (and below their own size), which the server must refuse at
// once, and at the limit with the body never sent, which it must hold only until the time-out.
void RunHugeLengths(ScenarioContext& context);
// Random bytes, random frames of random packet types.
void RunRandomBytes(ScenarioContext& context);
// Random, short, cut and forged datagrams at the game port.
void RunDatagramFlood(ScenarioContext& context);
// Connections opened and closed again at once, by close and by reset, some with a frame.
void RunConnectClose(ScenarioContext& context);

// The one-line description of a scenario for the report.
std::string ScenarioTitle(Scenario scenario, const ScenarioCounts& counts);

}  // namespace vek::abuse
