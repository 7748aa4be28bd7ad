#pragma once
// The 50 speed traps of the open world and their record table: each driver's best speed per trap,
// kept in SQLite (in memory for an empty path or ":memory:", else in the named file).
//
// Threading: the trigger list is fixed by the constructor and read without a lock. The database
// is used by one caller at a time, and a submission's check and write run as one unit, so hits on
// several threads at once lose no best record and leave one row per holder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config/SpeedtrapsConfig.h"
#include "core/sqlite/LockedDatabase.h"
#include "world/SpeedtrapTrigger.h"
#include "world/WorldLimits.h"

namespace vek::server {

// The places of the leaderboard a hit is answered with.
inline constexpr std::size_t kLeaderboardPlaces = 4;

struct SpeedtrapRecord {
  std::int64_t id = 0;
  std::uint32_t trap_id = 0;
  std::string holder;   // compared case-sensitively
  float speed_mps = 0;  // never negative
};

class SpeedtrapManager {
 public:
  // Opens the storage and brings its table up to date; a database error leaves as SQLite::Exception.
  explicit SpeedtrapManager(const SpeedtrapsConfig& speedtraps,
                            std::size_t max_records_per_trap = kMaxRecordsPerTrap);
  SpeedtrapManager(const SpeedtrapManager&) = delete;
  SpeedtrapManager& operator=(const SpeedtrapManager&) = delete;

  const std::vector<SpeedtrapTrigger>& Triggers() const { return triggers_; }
  // Null when the index is not below the number of triggers.
  const SpeedtrapTrigger* GetTrigger(std::uint32_t index) const;

  // Keeps the holder's best speed on the trap: a slower speed changes nothing, an equal or faster
  // one replaces every row the holder had there. A speed that is not a finite number is ignored. A
  // holder new to a full trap takes the place of the trap's oldest record outside its leaderboard.
  void SubmitRecord(std::uint32_t trap_id, const std::string& holder, float speed);
  void SubmitRecord(const SpeedtrapTrigger& trigger, const std::string& holder, float speed);

  // The trap's records, fastest first (equal speeds in no fixed order), at most limit of them
  // unless limit is 0.
  std::vector<SpeedtrapRecord> GetTrapRecords(std::uint32_t trap_id, std::size_t limit) const;
  std::vector<SpeedtrapRecord> GetTrapRecords(const SpeedtrapTrigger& trigger, std::size_t limit) const;

 private:
  // Drops the trap's oldest records outside its leaderboard while it holds more than its bound.
  // Called with the database's lock held.
  void MakeRoom(SQLite::Database& db, std::uint32_t trap_id);

  std::vector<SpeedtrapTrigger> triggers_;
  const std::int64_t max_records_per_trap_;
  mutable sqlite::LockedDatabase database_;
};

}  // namespace vek::server
