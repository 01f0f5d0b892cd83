#include "common/unicode_case.hpp"

#include <gtest/gtest.h>
#include <unicode/casemap.h>

#include <random>
#include <string>
#include <vector>

namespace kavro::common {
namespace {

// ICU's mapping of the whole text in one call: what lower_case_unicode must equal.
std::string icu_lower_whole(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const auto needed = icu::CaseMap::utf8ToLower("", 0, text.data(), static_cast<int32_t>(text.size()),
                                                nullptr, 0, nullptr, status);
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                            needed, nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return out;
}

TEST(LowerCaseUnicode, MapsByTheUnicodeDefaultRules) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Authorization: Bearer X", "authorization: bearer x"},
      {"ÁRBOL Ñandú", "árbol ñandú"},
      {"À×ÞßÿµŸ", "à×þßÿµÿ"},  // Latin-1: × and the lower-case letters keep their form
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},    // İ becomes i + combining dot (longer)
      {"PRIVATE_\xE2\x84\xAA" "EY", "private_key"},  // the Kelvin sign becomes ASCII k
      {"ΟΔΟΣ", "οδος"},                          // final sigma at the end of a word
      {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
      {"ΣΑ", "σα"},
      {"A\xFF\xC3Z", "a\xFF\xC3z"},                 // ill-formed bytes are kept
      {"ẞ STRASSE", "ß strasse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case_unicode(c.in), c.out) << c.in;
  }
}

// The ASCII fast path and the per-stretch ICU calls must give exactly the whole-text mapping,
// whatever mix of ASCII, white space, expanding characters and sigma contexts the text holds.
TEST(LowerCaseUnicode, EqualsTheWholeTextMappingOnMixedText) {
  const std::vector<std::string> pieces = {
      "A", "b", "Z", " ", "\n", "\t", ".", "'", "-", "Σ", "σ", "ΑΣ", "\xC4\xB0", "\xC8\xBA",
      "\xE2\x84\xAA", "É", "ñ", "Ω", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "KEY", "api_KEY=",
      std::string(70, 'Q'), std::string(130, ' '), "ΣΣΣ", "×", "ß", "ÿ", "µ", "À", "Þ", "Ø",
      "\xC2", "\x80", "\xC3\xC3", "ÑANDÚ", "Ÿ", "Ǆ"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(lower_case_unicode(text), icu_lower_whole(text)) << text;
  }
}

TEST(LowerCaseUnicode, GrowsForTextThatLengthensWhenLowered) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "\xC4\xB0";  // 2 bytes each, 3 once lowered
  text += " AND THEN A LONG ASCII TAIL " + std::string(1000, 'X');
  const std::string lowered = lower_case_unicode(text);
  EXPECT_EQ(lowered.size(), 30000u + 28 + 1000);
  EXPECT_EQ(lowered, icu_lower_whole(text));
  // One expanding character in ASCII text, far from either end.
  std::string mixed(5000, 'A');
  mixed += " \xC8\xBA ";
  mixed.append(5000, 'B');
  EXPECT_EQ(lower_case_unicode(mixed), icu_lower_whole(mixed));
}

}  // namespace
}  // namespace kavro::common
