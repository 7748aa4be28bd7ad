/*
 * Drives a run of abuse scenarios against a local server and turns each one into a printed
 * ScenarioReport. Run probes the server once, then calls RunScenario for each chosen scenario.
 * RunScenario runs the scenario body inside a ScenarioContext while an optional PeakSampler
 * watches the server process. CheckHeld then judges when the server closed the connections the
 * body left behind, and Settle waits for memory and sockets to come back down. All scenarios share
 * one random generator seeded from the options. Every check that needs the process id is skipped
 * when none is given.
 */
#include "abuse/AbuseRunner.h"

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "abuse/PeakSampler.h"
#include "abuse/Scenarios.h"

namespace vek::abuse {

namespace {

// How often the server's memory and sockets are read while a scenario runs.
constexpr std::chrono::milliseconds kSamplePeriod{20};
// Pause between reads of the server process while Settle waits for memory and sockets to come back
// down.
constexpr std::chrono::milliseconds kSettlePoll{100};

// Fractional seconds, used for the close-time ranges and the windows shown in the report.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Bytes to MiB for printing; e.g. 3,145,728 bytes gives 3.0.
double Mib(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Several hundred sockets are held at once; the soft limit on open files is often lower than
// the hard one.
void RaiseOpenFileLimit() {
  rlimit limit{};
  // Only the soft limit is raised, up to the hard limit; if either call fails, the limit stays as
  // it was and the run goes on.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Maps each Scenario value to its body. A body reports through the context and may throw, which
// RunScenario catches.
void RunBody(Scenario scenario, ScenarioContext& context) {
  switch (scenario) {
    case Scenario::Idle:
      return RunIdle(context);
    case Scenario::HalfSent:
      return RunHalfSent(context);
    case Scenario::HugeLengths:
      return RunHugeLengths(context);
    case Scenario::RandomBytes:
      return RunRandomBytes(context);
    case Scenario::DatagramFlood:
      return RunDatagramFlood(context);
    case Scenario::ConnectClose:
      return RunConnectClose(context);
  }
}

}  // namespace

AbuseRunner::AbuseRunner(AbuseOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out), random_(options_.seed) {}

// Order matters here. The file limit is raised before any socket opens, the start probe must pass
// before any scenario runs, and the process samples taken around the loop give the whole-run
// memory line.
std::vector<ScenarioReport> AbuseRunner::Run() {
  RaiseOpenFileLimit();
  out_ << fmt::format("vek-abuse: server at 127.0.0.1:{}, {}, {}, seed {}\n", options_.port,
                      options_.pid ? fmt::format("process {}", *options_.pid)
                                   : std::string("no process id (memory and sockets not checked)"),
                      options_.timeout_seconds ? fmt::format("time-out {} s", *options_.timeout_seconds)
                                               : std::string("no time-out (silent connections not checked)"),
                      options_.seed);
  std::vector<ScenarioReport> reports;
  // The start probe gets its own report; its context is scoped so that it is gone before the
  // process is sampled.
  ScenarioReport start{"start", "the server serves before any abuse", {}, {}};
  {
    ScenarioContext context(options_, random_, start);
    context.Probe("before");
  }
  // An unreadable process fails the start just like an unserved probe, since every later memory
  // and socket check would have nothing to compare.
  if (options_.pid && !SampleProcess(*options_.pid)) {
    start.failures.push_back(fmt::format("process {} cannot be read", *options_.pid));
  }
  Print(start);
  reports.push_back(start);
  // Nothing else is run against a server that already fails here.
  if (!start.Passed()) return reports;

  const std::optional<ProcessSample> first = options_.pid ? SampleProcess(*options_.pid) : std::nullopt;
  // Scenarios run in order, each with a fresh report but the shared random generator.
  for (const Scenario scenario : options_.scenarios) reports.push_back(RunScenario(scenario));
  // Each scenario is measured against the level it found; this shows any creep over the run.
  const std::optional<ProcessSample> last = options_.pid ? SampleProcess(*options_.pid) : std::nullopt;
  if (first && last) {
    out_ << fmt::format(
        "vek-abuse: server memory {:.1f} MiB at the start of the run, {:.1f} MiB at its end\n",
        Mib(first->rss_bytes), Mib(last->rss_bytes));
  }
  const auto passed = std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.Passed(); });
  // Both counts leave out the start report, which is known to have passed, because a failed start
  // returns early. E.g. 7 reports with 5 passing prints "4 of 6".
  out_ << fmt::format("vek-abuse: {} of {} scenarios passed\n", passed - 1, reports.size() - 1);
  out_.flush();
  return reports;
}

// Failures from the body, CheckHeld, the sampler and Settle all land in one fresh report before it
// is printed and returned.
ScenarioReport AbuseRunner::RunScenario(Scenario scenario) {
  ScenarioReport report;
  report.name = std::string(ScenarioName(scenario));
  report.title = ScenarioTitle(scenario, options_.counts);
  std::optional<ProcessSample> before;
  std::optional<ProcessSample> peak;
  // The baseline is read before the sampler starts, outside the block below.
  if (options_.pid) before = SampleProcess(*options_.pid);
  {
    // The sampler and the context live in this block. The sampler thread is therefore stopped and
    // joined, and the context gone, before Settle reads the process.
    std::optional<PeakSampler> sampler;
    if (options_.pid) sampler.emplace(*options_.pid, kSamplePeriod);
    ScenarioContext context(options_, random_, report);
    try {
      RunBody(scenario, context);
      // CheckHeld runs only when the body finished; after a throw it is skipped and the held
      // sockets are simply dropped.
      CheckHeld(context, report);
    } catch (const std::exception& e) {
      context.Fail(fmt::format("the scenario stopped: {}", e.what()));
    }
    // Clearing the held sockets closes them on this side, so the after probe and Settle see the
    // server without them.
    context.Held().clear();
    // The after probe runs even when the body failed.
    context.Probe("after");
    if (sampler) {
      peak = sampler->Peak();
      // emplace_back, not push_back: g++ 12 at -O3 warns falsely (-Warray-bounds) on moving a
      // literal's temporary string into the vector, and the release build must stay warning-free.
      if (sampler->Lost()) report.failures.emplace_back("the server process went away");
    }
  }
  Settle(before, peak, report);
  Print(report);
  return report;
}

// Waits once for all held sockets. Then, for each group, it counts how many the server closed and
// how long after they fell silent, and turns those counts into lines and failures.
void AbuseRunner::CheckHeld(ScenarioContext& context, ScenarioReport& report) {
  auto& held = context.Held();
  if (held.empty()) return;
  const auto& groups = context.Groups();
  const std::optional<int> timeout = options_.timeout_seconds;
  // A silent connection is dropped at the first pass of the watchdog more than one time-out
  // after its last packet, and passes are one time-out apart.
  const auto timeout_span = std::chrono::seconds(timeout.value_or(0));
  // Worked example: a 10 s time-out and a 2 s grace give a 22 s window, which is up to two
  // watchdog intervals plus the grace.
  const auto window = 2 * timeout_span + options_.grace;
  // Without a time-out only the connections the server must refuse at once are waited for.
  const auto prompt_bound = timeout ? std::chrono::duration_cast<Clock::duration>(timeout_span)
                                    : std::chrono::duration_cast<Clock::duration>(options_.grace);

  // Each waited-for socket pushes the deadline to its own limit counted from its silent_since.
  // Starting at now means nothing is waited for when no socket qualifies.
  Clock::time_point deadline = Clock::now();
  for (const HeldSocket& h : held) {
    // Without a time-out only Prompt groups are waited for, each up to the grace.
    const bool waits = timeout || groups[h.group].expect == Expect::Prompt;
    if (waits) deadline = std::max(deadline, h.silent_since + (timeout ? window : options_.grace));
  }
  WaitUntilClosed(held, deadline);

  for (std::size_t g = 0; g < groups.size(); ++g) {
    const HeldGroup& group = groups[g];
    std::size_t total = 0;
    std::size_t closed = 0;
    std::size_t too_late = 0;
    std::size_t too_early = 0;
    // first starts high so that the first close sets it; the range is printed only when some
    // socket closed.
    double first = 1e9;
    double last = 0;
    for (const HeldSocket& h : held) {
      if (h.group != g) continue;
      ++total;
      if (!h.closed) continue;
      ++closed;
      // Measured from when the tool last sent to the socket, not from when it connected.
      const auto after = h.closed_at - h.silent_since;
      first = std::min(first, Seconds(after));
      last = std::max(last, Seconds(after));
      // With the 10 s time-out above, a Prompt socket closed after 12 s is too late; without a
      // time-out the bound is the grace.
      if (group.expect == Expect::Prompt && after > prompt_bound) ++too_late;
      // Half a time-out: the server may have started timing a connection a moment before the
      // tool counts it as silent, but a server that drops sooner does not wait for the time-out.
      if (group.expect == Expect::Silent && timeout && 2 * after < timeout_span) ++too_early;
      // Every non-Prompt group must close inside the window, 22 s in the example above.
      if (group.expect != Expect::Prompt && timeout && after > window) ++too_late;
    }
    // Groups that got no sockets in this run are left out of the report.
    if (total == 0) continue;
    const std::string times =
        closed > 0 ? fmt::format(", {:.2f}-{:.2f} s after their last byte", first, last) : "";
    report.lines.push_back(fmt::format("{}: {}/{} closed by the server{}", group.what, closed, total, times));
    // Without a time-out only Prompt groups can fail; the others just get their count line.
    const bool checked = timeout || group.expect == Expect::Prompt;
    if (!checked) {
      report.lines.emplace_back("  (no time-out given: not checked)");
      continue;
    }
    // The duration shown is how long the socket was waited for: the grace for Prompt groups
    // without a time-out, and the window otherwise.
    if (closed < total) {
      report.failures.push_back(
          fmt::format("{}: {} of {} still open {:.1f} s after they fell silent", group.what, total - closed,
                      total, Seconds(group.expect == Expect::Prompt && !timeout ? options_.grace : window)));
    }
    if (too_late > 0) {
      report.failures.push_back(
          group.expect == Expect::Prompt
              ? fmt::format("{}: {} of {} were not refused at once (later than {:.1f} s)", group.what,
                            too_late, total, Seconds(prompt_bound))
              : fmt::format("{}: {} of {} were closed later than the window of {:.1f} s", group.what,
                            too_late, total, Seconds(window)));
    }
    // Only Silent groups with a time-out can reach here, so timeout holds a value.
    if (too_early > 0) {
      report.failures.push_back(fmt::format("{}: {} of {} were closed before the time-out of {} s",
                                            group.what, too_early, total, *timeout));
    }
  }
}

// Compares the server process after the scenario with its baseline, allowing the configured slack,
// and reports the peak seen in between.
void AbuseRunner::Settle(const std::optional<ProcessSample>& before, const std::optional<ProcessSample>& peak,
                         ScenarioReport& report) {
  // Nothing to compare without a process id or a readable baseline.
  if (!options_.pid || !before) return;
  // Within slack on both counts; e.g. a 100 MiB start with an 8 MiB slack settles at 108 MiB or
  // below.
  const auto settled = [&](const ProcessSample& now) {
    return now.rss_bytes <= before->rss_bytes + options_.rss_slack_bytes &&
           now.sockets <= before->sockets + options_.socket_slack;
  };
  // Polls until the process settles, vanishes, or options_.settle has passed; the last sample is
  // judged either way.
  const auto give_up = Clock::now() + options_.settle;
  std::optional<ProcessSample> now = SampleProcess(*options_.pid);
  while (now && !settled(*now) && Clock::now() < give_up) {
    std::this_thread::sleep_for(kSettlePoll);
    now = SampleProcess(*options_.pid);
  }
  if (!now) {
    report.failures.emplace_back("the server process went away");
    return;
  }
  // With no peak, the final sample is used as the top. The max below also covers a final reading
  // above the sampled peak.
  const ProcessSample top = peak.value_or(*now);
  report.lines.push_back(fmt::format("server memory {:.1f} MiB before, {:.1f} MiB at most, {:.1f} MiB after",
                                     Mib(before->rss_bytes), Mib(std::max(top.rss_bytes, now->rss_bytes)),
                                     Mib(now->rss_bytes)));
  report.lines.push_back(fmt::format("server sockets {} before, {} at most, {} after", before->sockets,
                                     std::max(top.sockets, now->sockets), now->sockets));
  // The final sample is checked again because the loop may have ended at give_up without settling.
  // The subtraction runs only when now is the larger value.
  if (now->rss_bytes > before->rss_bytes + options_.rss_slack_bytes) {
    report.failures.push_back(
        fmt::format("server memory stayed {:.1f} MiB above its start (allowed {:.1f} MiB)",
                    Mib(now->rss_bytes - before->rss_bytes), Mib(options_.rss_slack_bytes)));
  }
  if (now->sockets > before->sockets + options_.socket_slack) {
    report.failures.push_back(fmt::format("the server still holds {} sockets more than at the start",
                                          now->sockets - before->sockets));
  }
}

// Prints the title, then the lines, then any failures not already among the lines, then the
// verdict, and flushes so progress shows during long runs.
void AbuseRunner::Print(const ScenarioReport& report) {
  out_ << fmt::format("[{}] {}\n", report.name, report.title);
  for (const auto& line : report.lines) out_ << "  " << line << '\n';
  for (const auto& failure : report.failures) {
    // Failures noted in the lines as they happened are not repeated.
    const auto noted = [&](const std::string& line) { return line == failure || line == "FAIL: " + failure; };
    if (std::none_of(report.lines.begin(), report.lines.end(), noted)) out_ << "  FAIL: " << failure << '\n';
  }
  out_ << "  " << (report.Passed() ? "PASS" : "FAIL") << '\n';
  out_.flush();
}

// An empty list counts as all passed.
bool AllPassed(const std::vector<ScenarioReport>& reports) {
  return std::all_of(reports.begin(), reports.end(), [](const ScenarioReport& r) { return r.Passed(); });
}

}  // namespace vek::abuse
