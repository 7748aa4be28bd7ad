#pragma once
// Which user names have signed in from which IP addresses and hardware ids: one SQLite table,
// "relationships", holding each distinct triple (name, address hash, hardware-id hash) once.
// Addresses and hardware ids are kept only as their Sha256Hex hashes. Safe for several threads:
// one lock serialises every use of the database handle.
#include <string>
#include <string_view>

#include "core/IdentitySet.h"
#include "core/config/IdentityConfig.h"
#include "core/sqlite/LockedDatabase.h"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace vek::server {

class IdentityService {
 public:
  // Opens (creating when missing) the database and brings its table to the current columns,
  // keeping the rows.
  explicit IdentityService(const IdentityConfig& identity);
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

  // Stores the triple unless it is stored already. Takes the clear IP and hardware-id texts.
  void RecordRelationship(std::string_view username, std::string_view ip, std::string_view hwid);

  // Whether this name (in any letter case, as accounts are matched) has signed in from this
  // address before. Takes the clear IP text.
  bool HasSignedInFrom(std::string_view username, std::string_view ip);

  // Every name and hash of the rows that share the name, the address or the hardware id with this
  // sign-in, one step deep. Takes the clear texts.
  IdentitySet GetIdentitySet(std::string_view username, std::string_view ip, std::string_view hwid);

  // The alternate-account search: the rows of the name (or hash), then one pass over the IP hashes
  // found, then one over the hardware-id hashes found. Names found on the way are not searched in
  // turn, so this is not a transitive closure. The two latter take hashes.
  IdentitySet FindAltsByName(std::string_view username);
  IdentitySet FindAltsByIp(std::string_view ip_hash);
  IdentitySet FindAltsByHwid(std::string_view hwid_hash);

 private:
  enum class Column { Name, Ip, Hwid };
  // The lookups one caller runs under the lock.
  class Lookups;

  // The search from the rows of one column's value, under the lock for the whole search.
  IdentitySet FindAlts(Column column, std::string_view value);

  // One caller's statements at a time; a search sees a table nobody changes meanwhile.
  sqlite::LockedDatabase database_;
};

}  // namespace vek::server
