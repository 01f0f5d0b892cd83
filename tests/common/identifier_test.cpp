/*
 * Pins two name checks with tables of input and expected answer: a general one on length and byte
 * set, and a stricter one for names used in paths.
 */
#include "common/identifier.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::common {
namespace {

TEST(IsSafeIdentifier, AcceptsOneToAHundredSafeAsciiBytes) {
  const struct {
    // A std::string carries its length, so the row with a NUL reaches the check as three bytes and
    // is not cut to "a".
    std::string text;
    bool safe;
  } cases[] = {
      {"", false},
      {"a", true},
      {"chat-2024.05_ABC9", true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"with space", false},
      {"a/b", false},
      {"a:b", false},
      {"a\\b", false},
      {"ñandú", false},
      {std::string("a\0b", 3), false},
      {"..", true},  // the class allows it; callers building paths use common::is_safe_path_identifier
      {"-rf", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::is_safe_identifier(c.text), c.safe) << c.text;
  }
}

TEST(IsSafePathIdentifier, RefusesDotNamesAndOptionLikeIds) {
  // Only a leading hyphen matters: "x-" passes and "-rf" fails.
  const struct {
    std::string text;
    bool safe;
  } cases[] = {
      {"ref-1", true},         {"a.b", true},  {"...", true},  {"x-", true},
      {".", false},            {"..", false},  {"-rf", false}, {"--help", false},
      {"", false},             {"a/b", false}, {std::string(101, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::is_safe_path_identifier(c.text), c.safe) << c.text;
  }
}

}  // namespace
}  // namespace kavro::common
