#pragma once
// The identity store in a real SQLite file of a temp folder, for the tests of its reads and of its
// bounds: sign-ins written with clear texts, and the rows as the file holds them.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/IdentitySet.h"
#include "core/Sha256Hex.h"
#include "core/config/IdentityConfig.h"
#include "login/IdentityService.h"
#include "login/LoginLimits.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace vek::server::identity_test {

// One sign-in's clear texts.
struct Row {
  std::string name, ip, hwid;
};

// An identity written with clear texts, hashed as the table holds them.
struct Texts {
  std::set<std::string> names, ips, hwids;
};

inline IdentitySet Hashed(const Texts& texts) {
  IdentitySet identity;
  identity.usernames = texts.names;
  for (const std::string& ip : texts.ips) identity.ip_hashes.insert(Sha256Hex(ip));
  for (const std::string& hwid : texts.hwids) identity.hwid_hashes.insert(Sha256Hex(hwid));
  return identity;
}

// The rows of a sequence of sign-ins from first on, as the table holds them.
inline std::vector<std::vector<std::string>> HashedRows(const std::vector<Row>& rows, std::size_t first) {
  std::vector<std::vector<std::string>> hashed;
  for (std::size_t i = first; i < rows.size(); ++i) {
    hashed.push_back({rows[i].name, Sha256Hex(rows[i].ip), Sha256Hex(rows[i].hwid)});
  }
  return hashed;
}

class IdentityStore : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_.path() / "identity.sqlite").string(); }

  IdentityService& Service(const IdentityBounds& bounds = {}) {
    if (!service_)
      service_ = std::make_unique<IdentityService>(IdentityConfig{Path()}, bounds, log_.Logger());
    return *service_;
  }

  void Record(const std::vector<Row>& rows) {
    for (const Row& row : rows) Service().RecordRelationship(row.name, row.ip, row.hwid);
  }

  std::vector<std::vector<std::string>> StoredRows() {
    SQLite::Database database(Path(), SQLite::OPEN_READONLY);
    SQLite::Statement select(database, "SELECT name, ip, hwid FROM relationships ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (select.executeStep()) {
      rows.push_back({select.getColumn(0).getString(), select.getColumn(1).getString(),
                      select.getColumn(2).getString()});
    }
    return rows;
  }

  test::TempFolder folder_;
  // What the opening of the file says.
  test::LogCapture log_;
  std::unique_ptr<IdentityService> service_;
};

}  // namespace vek::server::identity_test
