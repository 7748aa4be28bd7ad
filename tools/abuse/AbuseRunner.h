#pragma once
// Runs the chosen scenarios one after another against a server on 127.0.0.1 and checks, for
// each, that the well-behaved client is served during and after it, that the connections it left
// are closed by the server within the time-out window, and that the server's memory and sockets
// come back down. Prints a short report per scenario.
#include <ostream>
#include <random>
#include <vector>

#include "abuse/AbuseOptions.h"
#include "abuse/PeakSampler.h"
#include "abuse/ScenarioContext.h"

namespace vek::abuse {

class AbuseRunner {
 public:
  AbuseRunner(AbuseOptions options, std::ostream& out);

  // Probes the server first (a server that is not served at the start is one report, failed),
  // then runs every chosen scenario.
  std::vector<ScenarioReport> Run();
  ScenarioReport RunScenario(Scenario scenario);

 private:
  void CheckHeld(ScenarioContext& context, ScenarioReport& report);
  void Settle(const std::optional<ProcessSample>& before, const std::optional<ProcessSample>& peak,
              ScenarioReport& report);
  void Print(const ScenarioReport& report);

  AbuseOptions options_;
  std::ostream& out_;
  std::mt19937_64 random_;
};

// True when every report passed.
bool AllPassed(const std::vector<ScenarioReport>& reports);

}  // namespace vek::abuse
