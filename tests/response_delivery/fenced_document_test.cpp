// Taking a whole document out of the one fenced Markdown block a model wrapped it in.
#include "response_delivery/fenced_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::response_delivery {
namespace {

TEST(FencedDocumentTest, AWrappedDocumentIsUnwrappedOnlyWhenItIsMostOfTheAnswer) {
  // A body of 100 characters: "# Título\n" (9) and 91 more.
  const std::string body = "# Título\n" + std::string(91, 'b');
  ASSERT_EQ(body.size(), 101u);  // "í" is two bytes
  const std::string opening = "```markdown\n";
  const std::string closing = "\n```\n";
  // 12 + 100 + 5 characters of wrapper; the remark may bring the reply to 200 characters.
  const std::string short_remark(83, 'r');
  EXPECT_EQ(markdown_fence_block_extract(opening + body + closing + short_remark), body);
  const std::string long_remark = short_remark + "r";
  const std::string too_long = opening + body + closing + long_remark;
  EXPECT_EQ(markdown_fence_block_extract(too_long), too_long);

  const std::string no_heading = opening + std::string(100, 'b') + closing;
  EXPECT_EQ(markdown_fence_block_extract(no_heading), no_heading);
  EXPECT_EQ(markdown_fence_block_extract("~~~MD\n# A\nbbbbbbbbbbbbbbbbbbbb  \n~~~"), "# A\nbbbbbbbbbbbbbbbbbbbb");
  // The heading must be a line's very first character.
  EXPECT_EQ(markdown_fence_block_extract("~~~MD\n  # A\nb  \n~~~"), "~~~MD\n  # A\nb  \n~~~");
  // The last closing line of the whole text closes, even after a nested block.
  EXPECT_EQ(markdown_fence_block_extract("```md\n# A\n```\ncode\n```\n"), "# A\n```\ncode");
  const std::string empty_body = "```md\n```\n";
  EXPECT_EQ(markdown_fence_block_extract(empty_body), empty_body);
  EXPECT_EQ(markdown_fence_block_extract("# plain"), "# plain");
}

}  // namespace
}  // namespace kavro::response_delivery
