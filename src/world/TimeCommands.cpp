/*
 * Builds the three administrator-only chat commands as command rows run on the strand, each lambda
 * holding the time sync by reference and replying only to its sender. ClockTimeOf turns typed
 * hours and minutes into a folded clock and a fraction of the day, which settime hands to the time
 * sync.
 */
#include "world/TimeCommands.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "chat/ChatService.h"
#include "wire/rivo/DualConnection.h"
#include "world/TimesyncSystem.h"

namespace vek::server {

namespace {

void Reply(rivo::DualConnection& connection, std::string_view text) {
  ChatService::SendChatMessage(connection, 0, text);
}

}  // namespace

std::optional<ClockTime> ClockTimeOf(std::int32_t hours, std::int32_t minutes) {
  if (hours < 0 || minutes < 0) return std::nullopt;
  ClockTime clock{hours, minutes, 0.0f};
  // Example: 25 hours and 90 minutes become 26 hours and 30 minutes here, then 2 hours below,
  // giving a time of day of 30/60/24 + 2/24, about 0.104.
  if (clock.minutes >= 60) {
    clock.hours += clock.minutes / 60;
    clock.minutes %= 60;
  }
  // Only hours above 23 are folded, so 0..23 stay as they are; 48 becomes 0.
  if (clock.hours > 23) clock.hours %= 24;
  // Minutes count as fractions of an hour within the day: 12:00 gives 0.5 and 6:30 gives about
  // 0.271.
  clock.time_of_day =
      static_cast<float>(clock.minutes) / 60.0f / 24.0f + static_cast<float>(clock.hours) / 24.0f;
  return clock;
}

CommandTable TimeCommands(TimesyncSystem& timesync) {
  return {
      CommandRow<std::int32_t, std::int32_t>(
          "settime",
          AdministratorsOnly(
              " ! You don't have permission to change time. Please log into RCON and try again."),
          rivo::RunsOn::Strand,
          {{"hours", "The hour to set the server time to", false},
           {"minutes", "The minute to set the server time to", true, 0}},
          [&timesync](rivo::DualConnection& from, const std::int32_t& hours, const std::int32_t& minutes) {
            // Minutes are optional and default to 0, so "settime 7" sets 7:00.
            const auto clock = ClockTimeOf(hours, minutes);
            if (!clock) return Reply(from, " ! The hours and minutes cannot be negative.");
            // The value is already in [0, 1), so SetTimeOfDay logs no correction for it.
            timesync.SetTimeOfDay(clock->time_of_day);
            Reply(from, fmt::format(" => Changed world time to {}:{} (t={})", clock->hours, clock->minutes,
                                    clock->time_of_day));
          }),
      CommandRow<>(
          "tclist",
          AdministratorsOnly(
              " ! You don't have permission to list timecycles. Please log into RCON and try again."),
          rivo::RunsOn::Strand, {},
          [&timesync](rivo::DualConnection& from) {
            Reply(from, " => Loaded timecycles:");
            // Cycles are listed in the map's sorted order of their full names, with each cycle's
            // keyframe count.
            for (const auto& [name, cycle] : timesync.Cycles()) {
              Reply(from, fmt::format("    {} ({} frames)", name, cycle.Keyframes().size()));
            }
          }),
      CommandRow<std::string, float>(
          "tcset",
          AdministratorsOnly(
              " ! You don't have permission to switch timecycles. Please log into RCON and try again."),
          rivo::RunsOn::Strand,
          {{"name", "The timecycle name"}, {"time", "The time to switch the timecycle in", true, 0.0f}},
          [&timesync](rivo::DualConnection& from, const std::string& name, const float& time) {
            // A negative time would blend backwards and never finish; an endless one never finishes either.
            if (!(time >= 0.0f) || !std::isfinite(time)) {
              return Reply(from, " ! The time to switch the timecycle in cannot be negative.");
            }
            // The time has passed the same test that SwitchTimecycle applies, so only the name or
            // an empty cycle can make the switch fail there.
            timesync.SwitchTimecycle(name, time);
            Reply(from, fmt::format(" => Switching to timecycle {} (t={})", name, time));
          }),
  };
}

}  // namespace vek::server
