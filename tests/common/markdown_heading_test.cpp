/*
 * Checks that the first line with # in its first column comes back whole, marks included and at
 * any level, without its LF or CRLF, and that text with no such line gives nullopt.
 */
#include "common/markdown_heading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kavro::common {
namespace {

TEST(MarkdownFirstHeadingLine, TheFirstLineStartingWithAHashWhole) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> heading;
  };
  const Case cases[] = {
      {"Resumen\n\n# Informe\n## Otro", "# Informe"},
      {"## Dos\r\n# Uno", "## Dos"},
      {"texto\n #sangrado\n", std::nullopt},
      {"", std::nullopt},
      {"\n\n#", "#"},
      {"a\n#final\r", "#final\r"},  // a carriage return that ends no line stays
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_first_heading_line(c.text), c.heading) << c.text;
}

}  // namespace
}  // namespace kavro::common
