// The real server with a database file it cannot open: the owner reads which file and why, rather
// than SQLite's bare "unable to open database file".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace database_open_startup_test {

struct BrokenStore {
  // The key's place in the configuration document.
  nlohmann::json::json_pointer key;
  std::string path;
  // What the folder holds that the store cannot get past, and the reason the system gives.
  enum class Obstacle { FolderAtThePath, FileAsItsFolder, MissingFolder } obstacle;
  std::string reason;
};

TEST(DatabaseOpenStartup, AStoreThatCannotBeOpenedNamesItsFileAndTheReason) {
  using Obstacle = BrokenStore::Obstacle;
  const std::vector<BrokenStore> cases = {
      {"/auth/local/dbPath"_json_pointer, "./accounts.sqlite", Obstacle::FolderAtThePath, "Is a directory"},
      {"/bans/dbPath"_json_pointer, "./plain/bans.sqlite", Obstacle::FileAsItsFolder, "Not a directory"},
      {"/identity/relationshipDbPath"_json_pointer, "./gone/identity.sqlite", Obstacle::MissingFolder,
       "No such file or directory"},
      {"/speedtraps/dbPath"_json_pointer, "./records.sqlite", Obstacle::FolderAtThePath, "Is a directory"},
  };
  for (const BrokenStore& store : cases) {
    TempFolder root;
    const fs::path run = root.path() / "run";
    fs::create_directory(run);
    nlohmann::json config = nlohmann::json::parse(kDefaultConfigDocument);
    config[store.key] = store.path;
    WriteFile(run / "core-server.json", config.dump(4));
    if (store.obstacle == Obstacle::FolderAtThePath) fs::create_directory(run / store.path);
    if (store.obstacle == Obstacle::FileAsItsFolder) WriteFile(run / fs::path(store.path).parent_path(), "x");

    const Outcome outcome = RunServer(run);
    EXPECT_FALSE(outcome.started) << store.key << outcome.console;
    EXPECT_TRUE(outcome.exited && outcome.exitCode != 0) << store.key << outcome.console;
    const fs::path named = (fs::canonical(run) / store.path).lexically_normal();
    EXPECT_EQ(
        Count(outcome.console, "unable to open database file '" + named.string() + "': " + store.reason), 1u)
        << store.key << outcome.console;
  }
}

}  // namespace database_open_startup_test
}  // namespace
}  // namespace vek::startup_test
