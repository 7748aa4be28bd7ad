// Log messages: control characters, C1 included, and the backslash become escapes, everything
// else stays.
#include <gtest/gtest.h>

#include <string>

#include "core/LogText.h"

namespace vek::server {
namespace {
namespace log_text_test {

TEST(EscapeLogText, EscapesControlCharactersAndTheBackslashOnly) {
  struct Case {
    std::string text;
    std::string logged;
  };
  for (const Case& c :
       {Case{"plain text, \"quoted\" kept", "plain text, \"quoted\" kept"},
        // An escaped line feed and a typed backslash-n must never log alike.
        Case{"a\\nb", "a\\\\nb"}, Case{"a\nb", "a\\nb"}, Case{"hi\n[fake] line", "hi\\n[fake] line"},
        Case{"a\r\tb", "a\\r\\tb"}, Case{std::string("nul\0x", 5), "nul\\x00x"},
        Case{"esc\x1b[31m del\x7f", "esc\\x1b[31m del\\x7f"}, Case{"h\u00e9llo \u2603", "h\u00e9llo \u2603"},
        Case{"", ""},
        // C1 controls are valid UTF-8, yet some terminals read U+009B as an escape.
        Case{"csi \xc2\x9b"
             "31m",
             "csi \\u009b31m"},
        Case{"first \xc2\x80 last \xc2\x9f", "first \\u0080 last \\u009f"},
        Case{"past C1 \u00a0\u00ff", "past C1 \u00a0\u00ff"}}) {
    EXPECT_EQ(EscapeLogText(c.text), c.logged) << c.logged;
  }
}

// A viewer breaks the line at these or turns the text around them: a name holding one could
// make its line read as two, or as something else.
TEST(EscapeLogText, EscapesLineSeparatorsAndDirectionalFormatting) {
  struct Case {
    std::string text;
    std::string logged;
  };
  for (const Case& c : {Case{"a\u2028[fake] line", "a\\u2028[fake] line"}, Case{"a\u2029b", "a\\u2029b"},
                        Case{"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
                        Case{"evil\u202etxt.exe", "evil\\u202etxt.exe"},
                        Case{"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
                        // Their neighbours are ordinary text.
                        Case{"\u2027\u202f\u2065\u206a \u2013", "\u2027\u202f\u2065\u206a \u2013"}}) {
    EXPECT_EQ(EscapeLogText(c.text), c.logged) << c.logged;
  }
}

TEST(EscapeLogText, EscapesBytesThatAreNotUtf8) {
  struct Case {
    std::string text;
    std::string logged;
  };
  for (const Case& c :
       {Case{"\xff\xfe\xfd", "\\xff\\xfe\\xfd"}, Case{"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        Case{"cut \xe2\x98", "cut \\xe2\\x98"}, Case{"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        Case{"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
        Case{"lone \x80 tail", "lone \\x80 tail"}, Case{"four \U0001F600 bytes", "four \U0001F600 bytes"}}) {
    EXPECT_EQ(EscapeLogText(c.text), c.logged) << c.logged;
  }
}

}  // namespace log_text_test
}  // namespace
}  // namespace vek::server
