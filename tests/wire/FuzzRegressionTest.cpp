// Inputs the fuzz targets of fuzz/ turned up, kept as ordinary cases: each is refused, or kept,
// the way the decoders and document writers say, so a caller is never surprised.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "wire/packets/PreferenceDocuments.h"

namespace {
namespace fuzz_regression_test {

using namespace vek::packets::career;

struct Case {
  std::string name;
  std::function<void()> run;
  int expected_id;  // the JSON library's error number
};

// The JSON library's error with the expected number, whatever its class.
void ExpectJsonError(const Case& c) {
  SCOPED_TRACE(c.name);
  try {
    c.run();
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_EQ(e.id, c.expected_id) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other error: " << e.what();
  }
}

// A number beyond a double's range fails in the parse with an out-of-range error (406), which is
// not the library's parse_error: catching parse_error alone lets such a document through.
TEST(FuzzRegression, NumberBeyondDoubleRangeIsRefusedByEveryDocumentReader) {
  constexpr int kNumberOverflow = 406;
  const Case cases[] = {
      {"settings", [] { (void)ReadProfilePreferencesDocument(R"({"CurrentCategory":1e+574})"); },
       kNumberOverflow},
      {"music tracks", [] { (void)ReadMelovoxDocument(R"([{"SongIndex":-1e999,"PlayabilityField":1}])"); },
       kNumberOverflow},
      {"key bindings", [] { (void)ReadControllerConfigDocument("[1e400]"); }, kNumberOverflow},
  };
  for (const auto& c : cases) ExpectJsonError(c);
}

// A key binding's type comes from the binary packet unchecked; one that is not valid UTF-8 is
// written with U+FFFD in place of each bad byte, so the document is always saved and reads back.
TEST(FuzzRegression, KeyBindingTypeThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::vector<ControllerKeyBinding>, std::vector<ControllerKeyBinding>>> cases = {
      {{{"\x80", 1, 2, 3, 4}}, {{r, 1, 2, 3, 4}}},  // lone continuation byte
      {{{"ok", 0, 0, 0, 0}, {"\xc3", 0, 0, 0, 0}}, {{"ok", 0, 0, 0, 0}, {r, 0, 0, 0, 0}}},  // cut sequence
  };
  for (const auto& [written, read] : cases) {
    std::string document;
    ASSERT_NO_THROW(document = WriteControllerConfigDocument(written));
    EXPECT_EQ(ReadControllerConfigDocument(document), read) << document;
  }
}

}  // namespace fuzz_regression_test
}  // namespace
