// Loading the server resources from the three category folders.
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/Sha256Hex.h"
#include "world/ResourceService.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;

class ResourceFolder : public ::testing::Test {
 protected:
  ResourceFolder() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("vek-resources-" + std::to_string(random())) / "resources";
    logger_->set_pattern("%v");
  }
  ~ResourceFolder() override { fs::remove_all(root_.parent_path()); }

  void Write(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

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
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();
  for (const char* folder : {"scripts", "game", "misc"})
    EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ResourceFolder, FilesAreLoadedScriptsAsTextTheOthersAsBytes) {
  const std::string crlf = "line one\r\nline two\r\n";
  Write("scripts/x.lua", crlf);
  Write("scripts/stop.lua", std::string("kept\x1A"
                                        "dropped",
                                        12));
  Write("game/a/b.bin", std::string("\x00\x01\x02", 3));
  Write("misc/m.txt", crlf);
  server::ResourceService resources(logger_, {root_.string()});
  resources.ReloadResources();

  const std::string log = log_.str();
  for (const std::string& line : {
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

  log_.str("");
  resources.ReloadResources();
  EXPECT_EQ(log, log_.str()) << "a reload loads the same files again";
}

}  // namespace
}  // namespace vek::test
