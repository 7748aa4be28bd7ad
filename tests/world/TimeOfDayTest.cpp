// The time of day and the lighting as clients receive them, and the operators' time commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "server/ServerServices.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "wire/packets/chat.h"
#include "wire/packets/time.h"
#include "world/LightningCycle.h"
#include "world/TimesyncSystem.h"
#include "world/WorldTestServer.h"

namespace vek::test {
namespace {
namespace time_of_day_test {

namespace fs = std::filesystem;
using nlohmann::json;
using packets::time::TimesyncPacket;

// The lighting keys a keyframe carries; Keyframe gives each the same number, so any field read
// back shows the interpolated value.
constexpr const char* kLightingKeys[] = {"SpecularColour",     "DiffuseColour",          "AmbientColour",
                                         "FogHazeColour",      "FixedFunctionSkyColour", "FogDistanceScale",
                                         "FogHazeColourScale", "FogSkyColourScale",      "EnvSkyBrightness",
                                         "CarSpecScale",       "UnknownVector",          "FogSkyColour",
                                         "FogInLightScatter",  "FogSunFalloff"};

// A keyframe whose every lighting value is `value`.
json Keyframe(float key_pos, float value) {
  // Each key is shaped by its name: UnknownVector takes three floats, a key containing Colour but
  // not Scale takes four, and the rest, FogHazeColourScale among them, a single float.
  json lighting = json::object();
  for (const char* key : kLightingKeys) {
    const std::string k = key;
    const bool vector = k == "UnknownVector";
    const bool colour = k.find("Colour") != std::string::npos && k.find("Scale") == std::string::npos;
    lighting[k] = vector   ? json::array({value, value, value})
                  : colour ? json::array({value, value, value, value})
                           : json(value);
  }
  return {{"key_pos", key_pos}, {"lighting", lighting}};
}

// Keyframes go in the order given; an empty list gives a cycle with no keyframes, as plain.json's
// empty does.
json Cycle(const std::string& name, const std::vector<std::pair<float, float>>& frames) {
  json list = json::array();
  for (const auto& [key_pos, value] : frames) list.push_back(Keyframe(key_pos, value));
  return {{"name", name}, {"frames", list}};
}

// The fixture packs: night.clear (0 -> 0, 0.5 -> 10, 0.75 -> 20), night.storm (7 all day), clear
// (100 all day) and empty (no keyframes).
class TimePacks {
 public:
  // night.json's cycles are listed as night.clear and night.storm, while plain.json, whose pack
  // name is empty, gives the bare names clear and empty, as /tclist shows.
  TimePacks() {
    Write(
        "night.json",
        json{{"name", "night"},
             {"cycles", {Cycle("clear", {{0.0f, 0}, {0.5f, 10}, {0.75f, 20}}), Cycle("storm", {{0.3f, 7}})}}}
            .dump());
    Write("plain.json",
          json{{"name", ""}, {"cycles", {Cycle("clear", {{0.0f, 100}}), Cycle("empty", {})}}}.dump());
  }
  std::string Path(const std::string& file) const { return (folder_.path() / file).string(); }
  void Write(const std::string& file, const std::string& text) const {
    // Binary mode writes the text byte for byte; an empty text leaves an empty file, which the
    // failing-pack test relies on.
    std::ofstream(folder_.path() / file, std::ios::binary) << text;
  }

  // The defaults of 5 packets a second and a 1440-second day give a 200 ms tick, NextTick's
  // default period, and 0.2/1440 of a day per tick.
  server::CoreServerConfig Config(const std::string& startup, std::int32_t rate = 5,
                                  std::int32_t day = 1440) const {
    server::CoreServerConfig config;
    config.lighting.timePacketsPerSecond = rate;
    config.lighting.dayLengthSeconds = day;
    config.lighting.startupCycle = startup;
    config.lighting.cyclePackFilenames = {Path("night.json"), Path("plain.json")};
    return config;
  }

 private:
  TempFolder folder_;
};

// The whole server's threads that wait on its clock besides the time of day: the sync
// broadcast, the lobby update and the announcements.
constexpr std::size_t kOtherSleepers = 3;

// A whole server on the test's clock, with one signed-in administrator whose UDP side is bound
// once the first tick (sent before anyone listened) has passed.
class TimeOfDay : public ::testing::Test {
 protected:
  // idle_sleepers_ counts the threads expected asleep on the clock once all has settled: the three
  // others, plus the time thread only when it runs.
  void Start(const server::CoreServerConfig& config) {
    server_ = std::make_unique<WorldTestServer>(config, clock_);
    timesync_ = &server_->Timesync();
    idle_sleepers_ = kOtherSleepers + (timesync_->Running() ? 1 : 0);
    BindAdmin();
  }

  // A time of day that the configuration file would refuse: the service alone, on the test's
  // clock, over the network of a whole server on the system clock.
  void StartOwnTimesync(const server::CoreServerConfig& config) {
    // The TimesyncSystem shares the server's network service so its datagrams reach the bound
    // admin; its log goes to own_log_, and only its thread sleeps on the test's clock.
    server_ = std::make_unique<WorldTestServer>();
    const auto& services = server_->Chat().Whole().Services();
    own_timesync_ = std::make_unique<server::TimesyncSystem>(config.lighting, own_log_.Logger(),
                                                             services.network, clock_);
    timesync_ = own_timesync_.get();
    idle_sleepers_ = 1;
    BindAdmin();
  }

  // Binding waits until the first tick has moved the time on and every expected thread sleeps
  // again, so the tick sent at 0 is never in the admin's queue and NextTick reads only later ones.
  // With no time thread nothing is awaited and UDP stays unbound.
  void BindAdmin() {
    admin_ = server_->Connect("admin", PlayerComponents::Admin());
    if (!Timesync().Running()) return;
    // The day has moved on once the first tick is over.
    ASSERT_TRUE(
        WaitFor([&] { return Timesync().TimeOfDay() > 0.0f && clock_->Sleepers() == idle_sleepers_; }));
    server_->BindUdp(admin_);
  }

  void TearDown() override {
    // The time thread goes before the connections it sends to.
    own_timesync_.reset();
  }

  server::TimesyncSystem& Timesync() const { return *timesync_; }

  // One period later: the next tick has run and its datagram is read.
  TimesyncPacket NextTick(std::chrono::milliseconds period = std::chrono::milliseconds(200)) {
    // The wait count is read before the clock moves, so the check needs a wait begun after the
    // step; the sleeper count as well makes sure every thread the step woke is asleep again before
    // the datagram is read.
    const std::uint64_t begun = clock_->WaitsBegun();
    clock_->Advance(period);
    EXPECT_TRUE(
        WaitFor([&] { return clock_->WaitsBegun() > begun && clock_->Sleepers() == idle_sleepers_; }));
    const auto datagram = admin_.tcp->ReceiveRawDatagram();
    if (!datagram) throw std::runtime_error("no time datagram");
    // 176 bytes: a header of five 32-bit words, the first repeating the size, then the
    // TimesyncPacket read from byte 20 on.
    EXPECT_EQ(datagram->size(), 176u);
    std::uint32_t words[5] = {};
    std::memcpy(words, datagram->data(), sizeof words);
    EXPECT_EQ(words[0], 176u);
    EXPECT_EQ(words[3], 21u);
    EXPECT_EQ(words[4], 0u);
    return quorvex::from_bytes<TimesyncPacket>(
        std::vector<std::uint8_t>(datagram->begin() + 20, datagram->end()));
  }

  // Returns only the first chat reply; a command that answers in several lines, like /tclist,
  // leaves the rest for Reply.
  std::string Command(const std::string& line) {
    admin_.tcp->Send(packets::chat::ChatMessage{line}, admin_.id);
    return Reply(admin_);
  }
  // Static so the same read serves the admin and any other client.
  static std::string Reply(WorldTestServer::Client& client) {
    return client.tcp->Expect<packets::chat::ChatMessage>().body.message;
  }

  TimePacks packs_;
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::unique_ptr<WorldTestServer> server_;
  LogCapture own_log_;
  std::unique_ptr<server::TimesyncSystem> own_timesync_;
  // Points either at the server's time service or at own_timesync_, whichever Start or
  // StartOwnTimesync set up; Timesync() reads through it.
  server::TimesyncSystem* timesync_ = nullptr;
  std::size_t idle_sleepers_ = 0;
  WorldTestServer::Client admin_;
};

// Every value of the frame as sent: the sample, with the fog distance halved.
void ExpectLighting(const TimesyncPacket& packet, float value) {
  // Four fields stand for the whole frame: FogDistanceScale comes at half the sample, the others
  // at the sample itself, so a sample of 10 reads 5 and 10.
  EXPECT_FLOAT_EQ(packet.frame.FogDistanceScale, value * 0.5f);
  EXPECT_FLOAT_EQ(packet.frame.SpecularColour[0], value);
  EXPECT_FLOAT_EQ(packet.frame.UnknownVector[2], value);
  EXPECT_FLOAT_EQ(packet.frame.FogSunFalloff, value);
}

TEST_F(TimeOfDay, EveryTickSendsTheTimeAndTheLightingToBoundClients) {
  Start(packs_.Config("night.clear"));
  // With a 1440-second day and a 0.2 s tick the day moves about 0.000139 a tick; expected is built
  // by the same float additions and compared exactly.
  const float step = 0.2f * (1.0f / 1440.0f);
  float expected = step;  // the first tick went out at 0, before the client listened
  for (int tick = 0; tick < 5; ++tick) {
    const TimesyncPacket packet = NextTick();
    EXPECT_EQ(packet.fixed_one, 1.0f);
    EXPECT_EQ(packet.zero, 0u);
    EXPECT_EQ(packet.fixed_four, 4.0f);
    EXPECT_EQ(packet.fixed_six, 6.0f);
    EXPECT_EQ(packet.time_of_day, expected) << tick;
    // Between the keyframes at 0 (0) and 0.5 (10).
    ExpectLighting(packet, expected / 0.5f * 10.0f);
    expected += step;
  }
}

TEST_F(TimeOfDay, TheDayWrapsToExactlyZero) {
  Start(packs_.Config("clear", 5, 1));
  // A one-second day at 5 packets a second moves 0.2 a tick; 0.6 and 0.8 are written as float sums
  // because times are compared exactly, and the tick that would reach 1 gives exactly 0.
  std::vector<float> times;
  for (int tick = 0; tick < 6; ++tick) times.push_back(NextTick().time_of_day);
  // 0 went out unheard, then steps of 0.2 until the step that reaches 1.
  EXPECT_EQ(times, (std::vector<float>{0.2f, 0.4f, 0.4f + 0.2f, 0.4f + 0.2f + 0.2f, 0.0f, 0.2f}));
}

TEST_F(TimeOfDay, ASwitchBlendsOverItsTimeAndCompletes) {
  Start(packs_.Config("clear"));
  EXPECT_EQ(Command("/tcset night.storm 2"), " => Switching to timecycle night.storm (t=2)");
  // 100 blends towards 7 by 0.1 a tick; the tick in which the blend reaches 1 completes the switch.
  float blend = 0.0f;
  int ticks = 0;
  while (blend < 1.0f) {
    ExpectLighting(NextTick(), (1.0f - blend) * 100.0f + blend * 7.0f);
    blend += 0.2f * 0.5f;
    ++ticks;
  }
  // The blends checked are 0, 0.1 … 0.9: ten ticks before the float sum reaches 1, then 7 alone.
  EXPECT_EQ(ticks, 10);
  ExpectLighting(NextTick(), 7.0f);

  // Given no time, the switch shows t=0 and takes hold from the second tick after the command.
  EXPECT_EQ(Command("/tcset clear"), " => Switching to timecycle clear (t=0)");
  ExpectLighting(NextTick(), 7.0f);  // one more tick of the old cycle
  ExpectLighting(NextTick(), 100.0f);
}

// night.cloudy is in no pack, so the service logs a warning and never starts: only the three other
// threads sleep on the clock, and the time commands answer as unknown even to an administrator.
TEST_F(TimeOfDay, WithoutItsStartupCycleTimeSyncNeverStarts) {
  Start(packs_.Config("night.cloudy"));
  EXPECT_TRUE(server_->Log().Contains(
      "[warning] vek::TimesyncSystem.ctor => Invalid startup timecycle 'night.cloudy' "
      "in TS config. Time sync will "
      "NOT start."));
  EXPECT_FALSE(Timesync().Running());
  EXPECT_TRUE(WaitFor([&] { return clock_->Sleepers() == kOtherSleepers; }))
      << "no time thread waits on the clock";
  for (const char* command : {"settime", "tclist", "tcset"}) {
    EXPECT_EQ(Command(std::string("/") + command + " 1"), std::string("Unknown command: /") + command);
  }
}

// Three failing packs come first in the list: a missing file, an empty file and one whose cycle
// has no frames; each is logged with its path, the broken one matched only by prefix, and the two
// good packs still load.
TEST_F(TimeOfDay, PacksThatFailAreLoggedAndTheOthersLoad) {
  packs_.Write("empty.json", "");
  packs_.Write("broken.json", R"({"name": "x", "cycles": [{"name": "c"}]})");
  server::CoreServerConfig config = packs_.Config("night.storm");
  config.lighting.cyclePackFilenames.insert(
      config.lighting.cyclePackFilenames.begin(),
      {packs_.Path("missing.json"), packs_.Path("empty.json"), packs_.Path("broken.json")});
  Start(config);
  const std::string prefix = "[warning] vek::TimesyncSystem.ctor => Failed to load TimeCyclePack at path '";
  EXPECT_TRUE(
      server_->Log().Contains(prefix + packs_.Path("missing.json") + "': Timecycle pack file not found"));
  EXPECT_TRUE(server_->Log().Contains(prefix + packs_.Path("empty.json") + "': Timecycle pack file empty"));
  bool broken = false;
  for (const std::string& line : server_->Log().Lines())
    broken |= line.rfind(prefix + packs_.Path("broken.json"), 0) == 0;
  EXPECT_TRUE(broken);

  // Here the cycles come one reply per line, by full name in name order, each with its count of
  // keyframes.
  EXPECT_EQ(Command("/tclist"), " => Loaded timecycles:");
  for (const char* line : {"    clear (1 frames)", "    empty (0 frames)", "    night.clear (3 frames)",
                           "    night.storm (1 frames)"}) {
    EXPECT_EQ(Reply(admin_), line);
  }
}

// One administrator command, its expected reply and the time of day expected afterwards.
struct CommandCase {
  const char* name;
  std::string line;
  std::string reply;
  float time_of_day;  // after the command; NAN: unchanged
};

class TimeCommands : public TimeOfDay, public ::testing::WithParamInterface<CommandCase> {};

// No tick runs between the two reads, since the clock does not move, so an unchanged time can be
// compared exactly with the one read before.
TEST_P(TimeCommands, AnswerTheAdministrator) {
  Start(packs_.Config("night.clear"));
  const float before = Timesync().TimeOfDay();
  EXPECT_EQ(Command(GetParam().line), GetParam().reply);
  const float after = std::isnan(GetParam().time_of_day) ? before : GetParam().time_of_day;
  EXPECT_EQ(Timesync().TimeOfDay(), after);
}

// NaN marks no change: no valid time of day is NaN, and std::isnan tells it apart.
constexpr float kUnchanged = std::numeric_limits<float>::quiet_NaN();

// Minutes carry into hours and hours wrap at 24: /settime 10 150 is 12:30, 12.5/24 ≈ 0.5208, and
// 23 60 gives 0:0. For the largest case, 2147483647 minutes are 35791394 hours and 7 minutes;
// 2147483647 mod 24 is 7 and 35791394 mod 24 is 2, so 9:7. /tcset takes a name no pack loads, but
// refuses a negative or infinite time.
INSTANTIATE_TEST_SUITE_P(
    Lines, TimeCommands,
    ::testing::Values(
        CommandCase{"Hour", "/settime 10", " => Changed world time to 10:0 (t=0.41666666)", 10.0f / 24.0f},
        CommandCase{"HourAndMinutes", "/settime 10 30", " => Changed world time to 10:30 (t=0.4375)",
                    0.4375f},
        CommandCase{"SixtyMinutes", "/settime 10 60", " => Changed world time to 11:0 (t=0.45833334)",
                    11.0f / 24.0f},
        CommandCase{"ManyMinutes", "/settime 10 150", " => Changed world time to 12:30 (t=0.5208333)",
                    30.0f / 60.0f / 24.0f + 12.0f / 24.0f},
        CommandCase{"MidnightByMinutes", "/settime 23 60", " => Changed world time to 0:0 (t=0)", 0.0f},
        CommandCase{"NextDay", "/settime 25", " => Changed world time to 1:0 (t=0.041666668)", 1.0f / 24.0f},
        CommandCase{"TwoDays", "/settime 48", " => Changed world time to 0:0 (t=0)", 0.0f},
        CommandCase{"Largest", "/settime 2147483647 2147483647",
                    " => Changed world time to 9:7 (t=0.37986112)", 7.0f / 60.0f / 24.0f + 9.0f / 24.0f},
        CommandCase{"NegativeHours", "/settime -1", " ! The hours and minutes cannot be negative.",
                    kUnchanged},
        CommandCase{"NegativeMinutes", "/settime 1 -5", " ! The hours and minutes cannot be negative.",
                    kUnchanged},
        CommandCase{"Switch", "/tcset night.storm 2.5", " => Switching to timecycle night.storm (t=2.5)",
                    kUnchanged},
        CommandCase{"SwitchToNothing", "/tcset nigth.storm", " => Switching to timecycle nigth.storm (t=0)",
                    kUnchanged},
        CommandCase{"NegativeSwitchTime", "/tcset night.storm -1",
                    " ! The time to switch the timecycle in cannot be negative.", kUnchanged},
        CommandCase{"EndlessSwitchTime", "/tcset night.storm inf",
                    " ! The time to switch the timecycle in cannot be negative.", kUnchanged},
        CommandCase{"ListFirstLine", "/tclist", " => Loaded timecycles:", kUnchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// A signed-in player without administrator components gets a permission refusal for each command;
// the time stays put and two more ticks still show clear's 100.
TEST_F(TimeOfDay, OthersAreRefusedAndNothingChanges) {
  Start(packs_.Config("clear"));
  auto player = server_->Connect("player");
  server_->BindUdp(player);
  const float before = Timesync().TimeOfDay();
  for (const auto& [line, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"/settime 10",
            " ! You don't have permission to change time. Please log into RCON and try again."},
           {"/tclist",
            " ! You don't have permission to list timecycles. Please log into RCON and try again."},
           {"/tcset night.storm",
            " ! You don't have permission to switch timecycles. Please log into RCON and try again."}}) {
    player.tcp->Send(packets::chat::ChatMessage{line}, player.id);
    EXPECT_EQ(Reply(player), refusal);
  }
  EXPECT_EQ(Timesync().TimeOfDay(), before);
  ExpectLighting(NextTick(), 100.0f);
  ExpectLighting(NextTick(), 100.0f);
}

// A rate of 0 and a day of -5 become 1 and 1440. A time outside 0..1 keeps its fractional part, so
// -0.25 becomes 0.75 and 1.5 becomes 0.5, while NaN and -inf become 0. After the last correction
// sets 0, the next one-second tick sends 0 and the one after 1/1440.
TEST_F(TimeOfDay, BadValuesAreCorrectedAndTheClockGoesOn) {
  server::CoreServerConfig config = packs_.Config("clear", 0, -5);
  StartOwnTimesync(config);
  EXPECT_TRUE(own_log_.Contains(
      "[warning] vek::TimesyncSystem.ctor => timePacketsPerSecond 0 is outside 1..1000; using 1"));
  EXPECT_TRUE(own_log_.Contains(
      "[warning] vek::TimesyncSystem.ctor => dayLengthSeconds -5 is not positive; using 1440"));
  struct Correction {
    float set;
    float kept;
    const char* line;
  };
  for (const Correction& c :
       {Correction{-0.25f, 0.75f,
                   "[warning] vek::TimesyncSystem => Time of day -0.25 is outside 0..1; corrected to 0.75"},
        Correction{1.5f, 0.5f,
                   "[warning] vek::TimesyncSystem => Time of day 1.5 is outside 0..1; corrected to 0.5"},
        Correction{std::numeric_limits<float>::quiet_NaN(), 0.0f,
                   "[warning] vek::TimesyncSystem => Time of day nan is outside 0..1; corrected to 0"},
        Correction{-std::numeric_limits<float>::infinity(), 0.0f,
                   "[warning] vek::TimesyncSystem => Time of day -inf is outside 0..1; corrected to 0"}}) {
    Timesync().SetTimeOfDay(c.set);
    EXPECT_EQ(Timesync().TimeOfDay(), c.kept);
    EXPECT_TRUE(own_log_.Contains(c.line)) << c.line;
  }
  // One packet a second, the day at its default length.
  EXPECT_EQ(NextTick(std::chrono::seconds(1)).time_of_day, 0.0f);
  EXPECT_EQ(NextTick(std::chrono::seconds(1)).time_of_day, 1.0f / 1440.0f);
}

// GetMixPair returns the keyframes around t: on a key position the pair starts there, and past the
// last keyframe it wraps to the first, so 0.9 and 1.0 both mix 0.75 with 0.
TEST(LightningCycleSampling, PicksTheKeyframesAroundTheTime) {
  const server::LightningCycle cycle({{0.0f, {}}, {0.5f, {}}, {0.75f, {}}});
  struct Case {
    float t;
    float from;
    float to;
  };
  for (const Case& c : {Case{0.0f, 0.0f, 0.5f}, Case{0.25f, 0.0f, 0.5f}, Case{0.5f, 0.5f, 0.75f},
                        Case{0.9f, 0.75f, 0.0f}, Case{1.0f, 0.75f, 0.0f}}) {
    const server::MixPair pair = cycle.GetMixPair(c.t);
    EXPECT_EQ(pair.from->key_pos, c.from) << c.t;
    EXPECT_EQ(pair.to->key_pos, c.to) << c.t;
  }
}

// Only FogSunFalloff and SpecularColour are set, the two fields the sampling tests read.
packets::time::LightingFrame Uniform(float value) {
  packets::time::LightingFrame frame;
  frame.FogSunFalloff = value;
  frame.SpecularColour = {value, value, value, value};
  return frame;
}

TEST(LightningCycleSampling, InterpolatesAcrossTheWrap) {
  // 0.9 lies 0.15 into the 0.25 gap from 0.75 round to 1, so the value is 20 + 0.6 × (0 − 20) = 8.
  const server::LightningCycle cycle({{0.0f, Uniform(0)}, {0.5f, Uniform(10)}, {0.75f, Uniform(20)}});
  // (t, f): 0.25 is halfway from 0 to 0.5; 0.5 sits on its keyframe; 0.9 is 0.6 of the way from
  // 0.75 round to 0.
  for (const auto& [t, value] : std::vector<std::pair<float, float>>{{0.25f, 5}, {0.5f, 10}, {0.9f, 8}}) {
    EXPECT_FLOAT_EQ(cycle.Sample(t).FogSunFalloff, value) << t;
    EXPECT_FLOAT_EQ(cycle.Sample(t).SpecularColour[3], value) << t;
  }
  // A single keyframe pairs with itself, so every time of day gives its value.
  const server::LightningCycle single(std::vector<server::LightingKeyframe>{{0.3f, Uniform(7)}});
  for (const float t : {0.0f, 0.3f, 0.99f}) EXPECT_EQ(single.Sample(t).FogSunFalloff, 7.0f) << t;
}

// The message is checked inside and the error rethrown, so EXPECT_THROW still confirms its type.
// Sample on an empty cycle fails with GetMixPair's message.
TEST(LightningCycleSampling, RefusesTimesOutsideTheDayAndEmptyCycles) {
  const server::LightningCycle cycle(std::vector<server::LightingKeyframe>{{0.0f, {}}});
  EXPECT_THROW(
      {
        try {
          cycle.GetMixPair(1.5f);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(),
                       "vek::LightningCycle.GetMixPair => TOD value 1.5 is not within the 0..1 range");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(
      {
        try {
          server::LightningCycle().Sample(0.5f);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(),
                       "vek::LightningCycle.GetMixPair => GetMixPair called before adding any keyframes");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace time_of_day_test
}  // namespace
}  // namespace vek::test
