#pragma once
// Models often wrap a whole Markdown document in one fenced block; this takes the document out.
#include <string>
#include <string_view>

namespace kavro::response_delivery {

// When `text` is essentially one fenced Markdown block (an opening "```md", "```markdown",
// "~~~md" or "~~~markdown" line, the last "```" or "~~~" line at least two lines later, a body
// that holds at least half of the text's characters and a line starting with "#"), the body
// trimmed; otherwise `text` unchanged.
std::string markdown_fence_block_extract(std::string_view text);

}  // namespace kavro::response_delivery
