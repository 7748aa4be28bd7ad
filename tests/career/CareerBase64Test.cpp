// The base64 texts in which the career backend sends customization blocks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "career/CareerBase64.h"

namespace {
namespace career_base64_test {

using vek::career::DecodeCustomizationText;
using vek::career::EncodeCustomizationText;

// Copies the characters of text as bytes, so expected decodings can be written as plain text.
std::vector<std::uint8_t> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Decoding is lenient: whitespace anywhere is skipped and padding may be missing, so "QUI" and
// "QUI=" both give the two bytes of "AB".
TEST(CareerBase64, DecodesLeniently) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
  };
  // In "QQ==QQ==" the first group gives 0x41, 0, 0, and only the trailing "==" is dropped as
  // padding, so the second group yields 0x41 alone: four bytes, not six.
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\r\n", {}},
      {"QUJD", BytesOf("ABC")},
      {"QUI=", BytesOf("AB")},
      {"QQ==", BytesOf("A")},
      {"QUI", BytesOf("AB")},
      {"QQ", BytesOf("A")},
      {"QUJDRA", BytesOf("ABCD")},
      {" QU\tJD\r\nRA==\n", BytesOf("ABCD")},
      {"/+8=", {0xFF, 0xEF}},
      {"AAAA", {0, 0, 0}},
      // "=" inside the text reads as a zero sextet.
      {"QQ==QQ==", {0x41, 0, 0, 0x41}},
      {"AAEC", {0, 1, 2}},
      {"AAE", {0, 1}},
      {"AAE=", {0, 1}},
      {"AA", {0}},
      {" AAEC \n", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeCustomizationText(c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST(CareerBase64, RejectsCharactersOutsideTheSet) {
  const std::vector<std::string> texts = {"QUJ*", "QUJD-", "QUJD----", "-QUJD",
                                          "QU.D", "QUJ_",  "QU\xFFJ",  std::string("QU\0JD", 5)};
  for (const std::string& text : texts) {
    try {
      (void)DecodeCustomizationText(text);
      ADD_FAILURE() << "decoded \"" << text << '"';
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set") << text;
    }
  }
}

// Encoding never pads: one byte gives two characters, two give three, and each text must also
// decode back to its bytes.
TEST(CareerBase64, EncodesWithoutPadding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{0}, "AA"},
      {{0, 1}, "AAE"},
      {{0, 1, 2}, "AAEC"},
      {BytesOf("ABCD"), "QUJDRA"},
      {{0xFF, 0xEF}, "/+8"},
      {{0xFB, 0xFF, 0xBF}, "+/+/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCustomizationText(c.bytes), c.text);
    EXPECT_EQ(DecodeCustomizationText(c.text), c.bytes) << c.text;
  }
  std::vector<std::uint8_t> block(408);
  // Multiplying by 7, an odd number, and wrapping to a byte runs through all 256 values within the
  // first 256 indexes.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const std::string text = EncodeCustomizationText(block);
  // 408 bytes are 136 groups of three, each written as four characters: 544, with no remainder to
  // shorten.
  EXPECT_EQ(text.size(), 544u);
  EXPECT_EQ(DecodeCustomizationText(text), block);
}

}  // namespace career_base64_test
}  // namespace
