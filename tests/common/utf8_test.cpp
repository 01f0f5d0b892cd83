#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::common {
namespace {

using namespace std::string_literals;

TEST(Utf8ValidPrefix, TellsACharacterCutShortFromInvalidBytes) {
  struct Case {
    std::string bytes;
    std::size_t valid;
    bool cut_short;
  };
  const Case cases[] = {
      {"", 0, false},
      {"año", 4, false},
      {"a\xC3", 1, true},             // the first byte of "ñ"
      {"a\xE2\x82", 1, true},         // two bytes of "€"
      {"a\xF0\x9F\x98", 1, true},     // three bytes of an emoji
      {"a\xE0\x80", 1, false},        // could only become an overlong form
      {"a\xED\xA0", 1, false},        // could only become a surrogate
      {"a\xF4\x90", 1, false},        // could only pass U+10FFFF
      {"a\xC3(", 1, false},           // not continued
      {"a\x80", 1, false},            // a stray continuation byte
      {"a\xFF", 1, false},
      {"a\xC3\xB1\xC3", 3, true},
  };
  for (const auto& c : cases) {
    const Utf8Prefix prefix = utf8_valid_prefix(c.bytes);
    EXPECT_EQ(prefix.valid, c.valid) << c.bytes;
    EXPECT_EQ(prefix.cut_short, c.cut_short) << c.bytes;
  }
}

TEST(Utf8Cuts, LastScalarsAndPrefixesEndOnCharacters) {
  EXPECT_EQ(last_scalars("añoü", 2), "oü");
  EXPECT_EQ(last_scalars("ab", 5), "ab");
  EXPECT_EQ(utf8_prefix_within("añb", 2), "a");
  EXPECT_EQ(utf8_prefix_within("añb", 3), "añ");
  EXPECT_EQ(utf8_prefix_within("añb", 10), "añb");
  EXPECT_EQ(utf8_prefix_within("ñ", 0), "");
}

}  // namespace
}  // namespace kavro::common
