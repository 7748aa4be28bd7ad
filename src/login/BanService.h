#pragma once
// The bans and chat mutes: one SQLite table, "bans", in the file named by the bans section.
// SQLite selects the records of each query; every value from outside is a bound parameter. Safe
// for several threads: one lock serialises every use of the database handle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/BanRecord.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/Clock.h"
#include "core/IBanStore.h"
#include "core/IdentitySet.h"
#include "core/config/BansConfig.h"
#include "core/sqlite/LockedDatabase.h"
#include "login/BanReach.h"
#include "login/IModerationBanStore.h"

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class BanService final : public IBanStore, public IModerationBanStore {
 public:
  // Opens (creating when missing) the database, brings its table to the current columns keeping
  // the rows, saying so on logger (see sqlite::SyncKeepingRows). "Now" is read from the clock.
  BanService(const BansConfig& bans, std::shared_ptr<const Clock> clock,
             std::shared_ptr<spdlog::logger> logger = nullptr);
  BanService(const BanService&) = delete;
  BanService& operator=(const BanService&) = delete;

  // What each does: see IBanStore (AddBan and RemoveBans are IModerationBanStore's too). AddBan
  // leaves nothing behind when its insert fails.
  std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                      std::int64_t begin_time, std::int64_t end_time) override;
  std::vector<BanRecord> QueryBans(std::optional<std::string_view> username,
                                   std::optional<std::string_view> ip,
                                   std::optional<std::string_view> hwid) override;
  std::vector<BanRecord> GetActiveBans(std::optional<std::string_view> username,
                                       std::optional<std::string_view> ip,
                                       std::optional<std::string_view> hwid) override;
  std::int32_t RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                          std::int64_t begin_bound, std::int64_t end_bound) override;

  // Every record of exactly this type and target, in table order; the second keeps the active ones.
  std::vector<BanRecord> QueryBansOfType(BanType type, std::string_view target);
  std::vector<BanRecord> GetActiveBansOfType(BanType type, std::string_view target);
  // Reads the player's active chat mutes and stores them on the connection, as one step against
  // every other such step: a sign-in and a /mute that meet leave the later reading in place, so
  // no mute is lost to a stale one.
  void ApplyChatMutes(rivo::DualConnection& connection, std::string_view username) override;
  // Every record, in table order.
  std::vector<BanRecord> GetAllBans();

  // The bans of each element of the set: names first, then IP hashes, then hardware-id hashes, each
  // set in ascending order, each element's records in table order. The sign-in shows the reason of
  // the last one.
  std::vector<BanRecord> GetActiveBansForIdentity(const IdentitySet& identity);
  std::vector<BanRecord> GetBansForIdentity(const IdentitySet& identity);
  // The bans that refuse a sign-in of this reach (SignInReach): those of its name in any letter case
  // (as accounts are matched), and of each of its addresses and hardware ids. Ordered as above (the
  // name's forms ascending).
  std::vector<BanRecord> GetActiveBansForSignIn(const BanReach& reach) override;
  // One record per element of the set, in the order above, written kBanRecordsPerTransaction to a
  // transaction; returns how many were written. Once StopWriting was called no further transaction
  // begins: fewer than the set's elements were written, and the caller names the rest.
  std::int32_t BanIdentity(const IdentitySet& identity, std::string_view reason, bool permanent,
                           std::int64_t begin_time, std::int64_t end_time);
  // The same, with the elements of the set that are also first's (the named player's own) written
  // before the others, all in the first transaction: a stop that cuts the ban leaves out bystanders
  // rather than him.
  std::int32_t BanIdentity(const IdentitySet& identity, const IdentitySet& first, std::string_view reason,
                           bool permanent, std::int64_t begin_time, std::int64_t end_time) override;
  // Counts the commits that wrote bans which refuse sign-ins. A sign-in whose check found none reads
  // it before that check and again once it is online: a change means a ban may have been written
  // after the check and have looked for the player before he was online, so he is checked again.
  std::uint64_t Writes() const { return writes_; }
  // The server stops: an identity ban being written ends after its current transaction.
  void StopWriting() { stopping_ = true; }
  // RemoveBans for each element of the set, in the order above; returns the total. lifted, when
  // given, gets the elements of which a record was lifted.
  std::int32_t UnbanIdentity(const IdentitySet& identity, BanRemovalMode mode, std::int64_t begin_bound,
                             std::int64_t end_bound, IdentitySet* lifted = nullptr) override;

  // Seconds since the Unix epoch, by the service's clock.
  std::int64_t UnixNow() const;

 private:
  // Runs the select under the lock, its values bound by bind, and reads its records.
  template <class Bind>
  std::vector<BanRecord> Select(const char* sql, Bind bind);
  // The records whose target is an element of the set of their kind, in the order described at
  // GetActiveBansForIdentity; with a time, only those active then. Whichever is the shorter read:
  // each element's records looked up, or one pass over the records of the three kinds.
  std::vector<BanRecord> ForIdentity(const IdentitySet& identity, std::optional<std::int64_t> now);

  std::shared_ptr<const Clock> clock_;
  // Orders the read-and-store steps of ApplyChatMutes.
  std::mutex mutes_mutex_;
  // One caller's statements at a time, each operation's whole transaction included.
  sqlite::LockedDatabase database_;
  // Set once, at the stop.
  std::atomic<bool> stopping_{false};
  // Raised after each commit; sequentially consistent, as the sign-in's second check rests on the
  // order of this count, the commit and the player list.
  std::atomic<std::uint64_t> writes_{0};
};

// Whether the record is active at now (Unix seconds): permanent, or begin <= now <= end.
bool IsActiveBan(const BanRecord& record, std::int64_t now);

}  // namespace vek::server
