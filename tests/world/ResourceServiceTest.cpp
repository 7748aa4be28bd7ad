// Loading the server resources from the three category folders.
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Sha256Hex.h"
#include "world/ResourceService.h"

namespace vek::test {
namespace {
namespace resource_service_test {

namespace fs = std::filesystem;

// Fixture rooted at a randomly named temp folder holding "resources"; the destructor removes that
// parent, so files and links made beside the root are deleted too.
class ResourceFolder : public ::testing::Test {
 protected:
  ResourceFolder() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("vek-resources-" + std::to_string(random())) / "resources";
    // "%v" logs the message alone, with no time or level, so whole lines can be compared.
    logger_->set_pattern("%v");
  }
  ~ResourceFolder() override { fs::remove_all(root_.parent_path()); }

  void Write(const fs::path& relative, const std::string& bytes) {
    // Parent folders are created first, so nested paths like game/a/b.bin can be written.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

  // Rebuilds a load line: the key is the SHA-256 hex of the contents as loaded, shown as its first
  // 8 and last 8 of 64 characters, and the size is the loaded byte count.
  std::string Line(const fs::path& file, const std::string& path, const std::string& contents) {
    const std::string key = Sha256Hex(contents);
    return "ResourceService::LoadResource() => Loaded resource '" + file.string() + "'->'" + path +
           "' - key=" + key.substr(0, 8) + ".." + key.substr(56) +
           " size=" + std::to_string(contents.size()) + " bytes\n";
  }

  fs::path root_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> logger_ =
      std::make_shared<spdlog::logger>("resources", std::make_shared<spdlog::sinks::ostream_sink_st>(log_));
};

TEST_F(ResourceFolder, AMissingRootIsCreatedWithItsThreeFolders) {
  // The root does not exist yet; the reload creates it and its three folders and logs nothing,
  // since there are no files.
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();
  for (const char* folder : {"scripts", "game", "misc"})
    EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ResourceFolder, FilesAreLoadedScriptsAsTextTheOthersAsBytes) {
  const std::string crlf = "line one\r\nline two\r\n";
  Write("scripts/x.lua", crlf);
  // 12 bytes: "kept", 0x1A, "dropped". The literal is split because a \x escape goes on through
  // following hex digits, and 'd' is one.
  Write("scripts/stop.lua", std::string("kept\x1A"
                                        "dropped",
                                        12));
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the string.
  Write("game/a/b.bin", std::string("\x00\x01\x02", 3));
  Write("misc/m.txt", crlf);
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();

  const std::string log = log_.str();
  for (const std::string& line : {
           // Scripts are logged by full path with LF line ends (18 bytes instead of 20 on disk)
           // and stop at the 0x1A byte; game files are logged by their path under game; misc files
           // keep their full path and CRLF bytes.
           Line(root_ / "scripts" / "x.lua", (root_ / "scripts" / "x.lua").string(), "line one\nline two\n"),
           Line(root_ / "scripts" / "stop.lua", (root_ / "scripts" / "stop.lua").string(), "kept"),
           Line(root_ / "game" / "a" / "b.bin", "a/b.bin", std::string("\x00\x01\x02", 3)),
           Line(root_ / "misc" / "m.txt", (root_ / "misc" / "m.txt").string(), crlf),
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
  }
  // Scripts first, then game, then misc.
  EXPECT_LT(log.find("stop.lua"), log.find("b.bin"));
  EXPECT_LT(log.find("x.lua"), log.find("b.bin"));
  EXPECT_LT(log.find("b.bin"), log.find("m.txt"));

  // After the stream is cleared, a reload must produce the same log, including its order.
  log_.str("");
  resources.ReloadResources();
  EXPECT_EQ(log, log_.str()) << "a reload loads the same files again";
}

// Reduces each listed entry to its type number and path for comparison.
std::vector<std::pair<std::uint32_t, std::string>> TypesAndPaths(const server::ResourceService& resources) {
  std::vector<std::pair<std::uint32_t, std::string>> listed;
  for (const auto& entry : resources.ListResources()) listed.emplace_back(entry.type, entry.path);
  return listed;
}

TEST_F(ResourceFolder, ListingFollowsTheCategoriesAndKeysNameTheContents) {
  Write("misc/same.txt", "same bytes");
  Write("game/same.bin", "same bytes");
  Write("scripts/sub/deep.lua", "a\r\nb");
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();

  const auto entries = resources.ListResources();
  ASSERT_EQ(entries.size(), 3u);
  // The listing runs scripts (type 1), game (type 0), misc (type 2); only game entries use a path
  // relative to their folder.
  EXPECT_EQ(TypesAndPaths(resources), (std::vector<std::pair<std::uint32_t, std::string>>{
                                          {1, (root_ / "scripts" / "sub" / "deep.lua").string()},
                                          {0, "same.bin"},
                                          {2, (root_ / "misc" / "same.txt").string()}}));
  EXPECT_EQ(entries[0].key, Sha256Hex("a\nb")) << "a script is keyed by its text with LF line ends";
  EXPECT_EQ(entries[1].key, Sha256Hex("same bytes"));
  // The game and misc files hold the same bytes, so they get the same key.
  EXPECT_EQ(entries[2].key, entries[1].key);

  // The first in list order; the key must match whole and in its case.
  const auto found = resources.FindResource(entries[1].key);
  // Two entries share this key, and the lookup returns the game one, the first in list order.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->type, server::ResourceType::Game);
  // An upper-cased key must not match, and neither must a 16-character prefix of it.
  std::string upper = entries[1].key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(resources.FindResource(upper));
  EXPECT_FALSE(resources.FindResource(entries[1].key.substr(0, 16)));

  // A download in progress keeps its file after a reload has dropped it.
  fs::remove(root_ / "game" / "same.bin");
  // found still holds the contents after the reload drops the file, and the listing shrinks to 2.
  resources.ReloadResources();
  EXPECT_EQ(std::string(found->contents.begin(), found->contents.end()), "same bytes");
  EXPECT_EQ(resources.ListResources().size(), 2u);
}

TEST_F(ResourceFolder, LinksLeadingOutOfTheRootAreNotFollowed) {
  // The secret file sits beside the root, outside it, and is removed with the fixture's parent
  // folder.
  const fs::path outside = root_.parent_path() / "secret.txt";
  fs::create_directories(root_);
  std::ofstream(outside) << "not for clients";
  Write("game/inside.bin", "shared");
  fs::create_directories(root_ / "misc");
  // Four links under misc: to a file outside the root, to the folder above the root, to a file
  // inside it, and to a file that does not exist.
  fs::create_symlink(outside, root_ / "misc" / "secret-link.txt");
  fs::create_directory_symlink(root_.parent_path(), root_ / "misc" / "up");
  fs::create_symlink(root_ / "game" / "inside.bin", root_ / "misc" / "inside-link.bin");
  fs::create_symlink(root_ / "game" / "gone.bin", root_ / "misc" / "dangling.bin");
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();

  // Only the link to the inside file is listed, under misc by its full path; the link to the
  // folder above the root adds nothing.
  EXPECT_EQ(TypesAndPaths(resources),
            (std::vector<std::pair<std::uint32_t, std::string>>{
                {0, "inside.bin"}, {2, (root_ / "misc" / "inside-link.bin").string()}}));
  const std::string log = log_.str();
  // The skip line names the link's path, and the outside file's contents never reach the log.
  EXPECT_NE(log.find("ResourceService::LoadResource() => Skipped '" +
                     (root_ / "misc" / "secret-link.txt").string() +
                     "': its link leads outside the resources root"),
            std::string::npos)
      << log;
  // For the dangling link only the start of the skip line is checked, not its error text.
  EXPECT_NE(log.find("ResourceService::LoadResource() => Skipped '" +
                     (root_ / "misc" / "dangling.bin").string() + "': "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("not for clients"), std::string::npos);
}

}  // namespace resource_service_test
}  // namespace
}  // namespace vek::test
