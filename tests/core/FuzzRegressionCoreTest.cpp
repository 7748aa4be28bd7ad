// Inputs the fuzz targets of fuzz/ turned up in the server core, kept as ordinary cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/DefaultConfigDocument.h"

namespace vek::startup_test {
namespace {
namespace fuzz_regression_core_test {

using nlohmann::json;
using vek::server::CoreServerConfig;

// Every exit saves the configuration file, so a text that loads must save a file that loads to
// the same configuration, or the server starts once and never again. A float member given a
// number beyond a float's range loaded as infinity, which the file can only hold as null, and
// null is refused on the next start. Refusing the number at once is as good as keeping it.
TEST(FuzzRegressionCore, AConfigurationThatLoadsSavesAFileThatLoadsAgain) {
  struct Case {
    std::string section;
    std::string key;
    json value;
  };
  const std::vector<Case> cases = {
      {"world", "gameSpeed", 1e39},
      {"world", "trafficDensity", -1e39},
      {"world", "gameSpeed", 3.5e38},
      {"world", "trafficDensity", 1.7976931348623157e308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "." + c.key + " = " + c.value.dump());
    json document = json::parse(kDefaultConfigDocument);
    document[c.section][c.key] = c.value;
    CoreServerConfig loaded;
    try {
      loaded = ParseConfigDocument(document.dump(4));
    } catch (const std::exception&) {
      continue;  // refused when read: nothing is saved from it
    }
    const std::string saved = ConfigDocumentText(loaded);
    try {
      EXPECT_EQ(ParseConfigDocument(saved), loaded);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the saved file does not load: " << e.what();
    }
  }
}

}  // namespace fuzz_regression_core_test
}  // namespace
}  // namespace vek::startup_test
