#pragma once
// A small race mode for the lobby tests: it counts what it is told, ranks the members by points
// (each update pass adds a member's uid to its points, so the highest uid leads) and can be told
// to raise in its race update.
#include <atomic>
#include <memory>
#include <vector>

#include "racing/GameLobbyPlayer.h"
#include "racing/IRaceGamemode.h"

namespace vek::test {

struct GamemodeCalls {
  std::atomic<int> joins{0};
  std::atomic<int> leaves{0};
  std::atomic<int> starts{0};
  std::atomic<int> race_updates{0};
};

class TestGamemode final : public server::IRaceGamemode {
 public:
  TestGamemode(std::shared_ptr<GamemodeCalls> calls, bool throws)
      : calls_(std::move(calls)), throws_(throws) {}

  void OnPlayerJoin(rivo::DualConnection&, server::components::SignedPlayer&,
                    const std::shared_ptr<server::GameLobbyPlayer>&) override {
    ++calls_->joins;
  }
  void OnPlayerLeave(rivo::DualConnection&, server::components::SignedPlayer&,
                     const std::shared_ptr<server::GameLobbyPlayer>&) override {
    ++calls_->leaves;
  }
  void OnPlayerUpdate(rivo::DualConnection&, server::components::SignedPlayer&,
                      const std::shared_ptr<server::GameLobbyPlayer>& member) override {
    member->points += static_cast<float>(member->uid);
  }
  void OnRaceStart() override { ++calls_->starts; }
  void OnRaceUpdate() override {
    ++calls_->race_updates;
    if (throws_) throw std::runtime_error("the race mode failed");
  }
  float RankingKey(const server::RankedMember& ranked) override { return ranked.member->points; }
  server::ProgressComparison ComparePlayerProgress(const server::RankedMember& a,
                                                   const server::RankedMember& b) override {
    if (a.key > b.key) return server::ProgressComparison::AIsAhead;
    if (b.key > a.key) return server::ProgressComparison::BIsAhead;
    return server::ProgressComparison::Level;
  }
  std::vector<packets::racing::RaceLeaderboardEntry> BuildLeaderboardEntries(
      const std::vector<std::shared_ptr<server::GameLobbyPlayer>>& best_first) override {
    std::vector<packets::racing::RaceLeaderboardEntry> entries;
    for (const auto& member : best_first) entries.push_back({member->uid, member->points, false, false});
    return entries;
  }

 private:
  std::shared_ptr<GamemodeCalls> calls_;
  bool throws_;
};

}  // namespace vek::test
