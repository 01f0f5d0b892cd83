#pragma once
// The first Markdown heading line of a text.
#include <optional>
#include <string_view>

namespace kavro::common {

// The first line of `text` that is not empty and whose first character is '#', whole (its '#'
// characters included); nothing when no line is. Lines end at a line feed, a carriage return
// before it not being part of the line; a heading indented by a space does not count.
std::optional<std::string_view> markdown_first_heading_line(std::string_view text);

}  // namespace kavro::common
