// The backup copies every database the server's configuration names: the settings are read from
// the server's own defaults, so that a database setting the server gains and the backup does not
// copy fails here.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/BackupScript.h"
#include "core/ConfigDocumentKeys.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"

namespace vek::startup_test::backup_script {
namespace {

using nlohmann::json;

// Every setting of the document that names a database file (its key ends in dbPath).
void CollectDatabaseSettings(const json& document, const json::json_pointer& where,
                             std::vector<json::json_pointer>& found) {
  for (const auto& [key, value] : document.items()) {
    if (value.is_object()) {
      CollectDatabaseSettings(value, where / key, found);
    } else if (key == "dbPath" || key.ends_with("DbPath")) {
      found.push_back(where / key);
    }
  }
}

class BackupEveryDatabase : public BackupScript {};

// Each setting names a file of its own holding its dotted name, with local accounts in use: the
// backup exits 0, databases.txt lists every file, and each copy is that file's.
TEST_F(BackupEveryDatabase, CopiesTheFileOfEveryDatabaseSettingOfTheServer) {
  std::vector<json::json_pointer> settings;
  CollectDatabaseSettings(json::parse(ConfigDocumentText(server::CoreServerConfig{})), json::json_pointer{},
                          settings);
  ASSERT_FALSE(settings.empty());
  ConfigChanges changes = {{"/auth/enabled"_json_pointer, true}, {"/auth/method"_json_pointer, "local"}};
  for (const json::json_pointer& setting : settings) {
    const std::string name = DottedName(setting);
    changes.emplace_back(setting, "./" + name + ".sqlite");
    MakeDatabase(Server() / (name + ".sqlite"), name);
  }
  MakeServer(changes);

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::map<fs::path, fs::path> listed = ListedDatabases(Kept());
  for (const json::json_pointer& setting : settings) {
    const std::string name = DottedName(setting);
    SCOPED_TRACE(name);
    const auto copied = listed.find(Server() / (name + ".sqlite"));
    ASSERT_NE(copied, listed.end()) << "the backup does not copy the database " << name << " names";
    EXPECT_EQ(OwnerOf(copied->second), name);
  }
}

}  // namespace
}  // namespace vek::startup_test::backup_script
