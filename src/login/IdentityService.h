#pragma once
// Which user names have signed in from which IP addresses and hardware ids: one SQLite table,
// "relationships", holding each distinct triple (name, address hash, hardware-id hash) once.
// Addresses and hardware ids are kept only as their Sha256Hex hashes. Safe for several threads:
// one mutex serialises every use of the database handle.
#include <mutex>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/IdentitySet.h"
#include "core/config/IdentityConfig.h"

namespace vek::server {

class IdentityService {
 public:
  static constexpr std::string_view component_name = "class vek::server::IdentityService";

  // Opens (creating when missing) the database and brings its table to the current columns,
  // keeping the rows.
  explicit IdentityService(const IdentityConfig& identity);
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

  // Stores the triple unless it is stored already. Takes the clear IP and hardware-id texts.
  void RecordRelationship(std::string_view username, std::string_view ip, std::string_view hwid);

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

  // The names and hashes of every row whose column equals the value. The caller holds mutex_.
  IdentitySet CollectIdentity(Column column, std::string_view value);
  // Step 2 and 3 of the search, from the rows already found. The caller holds mutex_.
  IdentitySet WalkFrom(IdentitySet found);

  // Guards every use of database_.
  std::mutex mutex_;
  SQLite::Database database_;
};

}  // namespace vek::server
