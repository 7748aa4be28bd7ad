#pragma once
// Which user names have signed in from which IP addresses and hardware ids: one SQLite table,
// "relationships", holding each distinct triple (name, address hash, hardware-id hash) once, and
// no more rows of one name (in any letter case together), address or hardware id, nor in all, than
// IdentityBounds allows: a new row past a bound makes older ones go, but never itself nor the first
// rows of the name, address, hardware id or table whose bound it is; of a name, the rows that link it
// to another name keep a share of the bound, so that neither side can push out the other, and a row
// whose address another of its rows holds goes first.
// Addresses and hardware ids are kept only as their Sha256Hex hashes. Safe for several threads: one
// lock serialises every use of the database handle.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <spdlog/fwd.h>

#include "core/IdentityKey.h"
#include "core/IdentitySet.h"
#include "core/config/IdentityConfig.h"
#include "core/sqlite/BatchedWrites.h"
#include "core/sqlite/LockedDatabase.h"
#include "login/LoginLimits.h"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace vek::server {

// What a sign-in shows of its identity set, read in one pass without copying the set: an address
// many players share holds more names than anyone reads.
struct SignInIdentity {
  // Where the set is read from later: a payment's checks of the payer, and a /ban's or /alts' reach
  // of the player while online (the address and machine he plays from).
  IdentityKey key;
  // The number of names in the set, the sign-in's own included; names that differ only in letter
  // case count once, as accounts match them.
  std::size_t names = 0;
  // The first of the set's names other than the sign-in's own (in any letter case), in the set's
  // order, one form of each name: the first in that order.
  std::vector<std::string> first_other_names;
};

class IdentityService {
 public:
  // Opens (creating when missing) the database and brings its table to the current columns,
  // keeping the rows, also those beyond the bounds until a new row comes; says so on logger (see
  // sqlite::SyncKeepingRows).
  explicit IdentityService(const IdentityConfig& identity, const IdentityBounds& bounds = {},
                           std::shared_ptr<spdlog::logger> logger = nullptr);
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

  // Stores the triple unless it is stored already, dropping the oldest rows that the bounds leave no
  // room for, and returns once it is committed. Sign-ins that arrive together share one commit.
  // Takes the clear IP and hardware-id texts.
  void RecordRelationship(std::string_view username, std::string_view ip, std::string_view hwid);

  // Whether this name (in any letter case, as accounts are matched) has signed in from this
  // address before. Takes the clear IP text.
  bool HasSignedInFrom(std::string_view username, std::string_view ip);

  // Every name and hash of the rows that share the name, the address or the hardware id with this
  // sign-in, one step deep. Takes the clear texts.
  IdentitySet GetIdentitySet(std::string_view username, std::string_view ip, std::string_view hwid);

  // The same set, as the sign-in shows it: how many names, and the first listed_names of the others.
  // Takes the clear texts.
  SignInIdentity ReadSignIn(std::string_view username, std::string_view ip, std::string_view hwid,
                            std::size_t listed_names);
  // The set the key was read for, whole.
  IdentitySet ListIdentity(const IdentityKey& key);
  // Whether the key's set holds this name in any letter case.
  bool HoldsNameIgnoringCase(const IdentityKey& key, std::string_view name);

  // The rows of this name in any letter case, as accounts match names: the forms the name was
  // stored in, and every address hash and hardware-id hash it signed in with. Read from the name's
  // own rows only.
  IdentitySet NameRowsIgnoringCase(std::string_view username);

  // The alternate-account search: the rows of the name (or hash), then one pass over the IP hashes
  // found, then one over the hardware-id hashes found. Names found on the way are not searched in
  // turn, so this is not a transitive closure. The two latter take hashes. The walk reads the rows
  // stored before it began and takes the lock for each lookup, not for the whole walk, so sign-ins
  // go on beside the walk of a crowded identity.
  IdentitySet FindAltsByName(std::string_view username);
  IdentitySet FindAltsByIp(std::string_view ip_hash);
  IdentitySet FindAltsByHwid(std::string_view hwid_hash);

 private:
  enum class Column { Name, Ip, Hwid };
  // The statements run again and again, each prepared once; Count sizes the cache of them.
  enum class Query : std::size_t {
    FindTriple,
    InsertTriple,
    LastRow,
    NameRows,
    NamesOfIp,
    NamesOfHwid,
    AnyNameHeld,
    SignedInFrom,
    CountRows,
    DropOldOfName,
    DropOldOfIp,
    DropOldOfHwid,
    DropOldest,
    RowsOfName,
    RowsOfIp,
    RowsOfHwid,
    Count
  };

  // The query's statement text, each text beside its name, so that a statement added or taken out
  // moves no other one's text.
  static const char* TextOf(Query query);
  // The statement, prepared on its first use, reset and unbound. Called under the lock.
  SQLite::Statement& Prepared(SQLite::Database& db, Query query);
  struct Triple {
    std::string name;
    std::string ip_hash;
    std::string hwid_hash;
  };
  // Stores those of the triples not stored yet, in one transaction, each making room within the
  // bounds by dropping older rows.
  void StoreTriples(const std::vector<Triple>& triples);
  // Drops the rows of the value beyond the kept ones, never its first ones (of a name, keeping links
  // past the links' share last); returns how many. Called under the lock.
  std::int64_t DropBeyond(SQLite::Database& db, Query query, const std::string& value, std::int64_t kept,
                          std::int64_t first, std::optional<std::int64_t> links = std::nullopt);
  // Adds the names and hashes of every row up to last_row whose column equals the value. Called
  // under the lock.
  void Collect(SQLite::Database& db, Column column, const std::string& value, std::int64_t last_row,
               IdentitySet& into);
  // The search from the rows of one column's value, the lock taken for each of its lookups.
  IdentitySet FindAlts(Column column, std::string_view value);

  // One caller's statements at a time.
  sqlite::LockedDatabase database_;
  // Guarded by database_'s lock, like the handle they belong to.
  std::array<std::optional<SQLite::Statement>, static_cast<std::size_t>(Query::Count)> prepared_;
  // Each new triple costs a commit synced to the disk: the sign-ins of a busy moment share one.
  sqlite::BatchedWrites<Triple> triples_;
  const IdentityBounds bounds_;
  // The table's rows, guarded by database_'s lock: counting a large table at each store would cost
  // a walk over it.
  std::int64_t stored_rows_ = 0;
  // The id of the last row of the table's first part, 0 until the table first holds that many rows;
  // guarded by database_'s lock. Rows up to it stay as they are, the newer ones make room.
  std::int64_t last_of_first_rows_ = 0;
};

}  // namespace vek::server
