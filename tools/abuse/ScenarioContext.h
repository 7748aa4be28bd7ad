#pragma once
// What a scenario works with while it runs: the options, a seeded random source, the connections
// it leaves for the server to close, and its report.
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "abuse/AbuseOptions.h"
#include "abuse/RawSocket.h"

namespace vek::abuse {

// What the server must do with a held connection.
enum class Expect {
  // Never sends a whole packet: dropped by the time-out, and not before it.
  Silent,
  // Sends something the server must refuse: closed before the time-out could have done it.
  Prompt,
  // Closed at the latest by the time-out.
  Dropped,
};

struct HeldGroup {
  std::string what;
  Expect expect;
};

struct ScenarioReport {
  std::string name;
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> failures;
  bool Passed() const { return failures.empty(); }
};

class ScenarioContext {
 public:
  ScenarioContext(const AbuseOptions& options, std::mt19937_64& random, ScenarioReport& report)
      : options_(options), random_(random), report_(report) {}

  const AbuseOptions& Options() const { return options_; }
  std::mt19937_64& Random() { return random_; }

  // A new connection to the server; none (and a failure in the report) when it cannot be made.
  std::optional<RawSocket> Open();
  // Declares a kind of held connection; returns its number for Hold.
  std::size_t Group(std::string what, Expect expect);
  // Leaves the connection for the server to close; it has been silent since now.
  void Hold(RawSocket socket, std::size_t group);
  // Runs the well-behaved client now and reports it; a client that is not served fails the run.
  void Probe(std::string_view when);

  void Note(std::string line) { report_.lines.push_back(std::move(line)); }
  void Fail(std::string line);

  std::vector<HeldSocket>& Held() { return held_; }
  const std::vector<HeldGroup>& Groups() const { return groups_; }

 private:
  const AbuseOptions& options_;
  std::mt19937_64& random_;
  ScenarioReport& report_;
  std::vector<HeldSocket> held_;
  std::vector<HeldGroup> groups_;
};

// A run of random bytes.
std::vector<std::uint8_t> RandomBytes(std::mt19937_64& random, std::size_t count);
// A uniform pick from [low, high].
std::size_t Pick(std::mt19937_64& random, std::size_t low, std::size_t high);

}  // namespace vek::abuse
