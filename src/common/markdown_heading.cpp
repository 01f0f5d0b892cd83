/*
 * Walks the text line by line and keeps the first that starts with '#'.
 */
#include "common/markdown_heading.hpp"

#include "common/utf8.hpp"

namespace kavro::common {

std::optional<std::string_view> markdown_first_heading_line(std::string_view text) {
  std::optional<std::string_view> heading;
  for_each_line(text, [&](std::size_t, std::string_view line) {
    if (!line.empty() && line.front() == '#') heading = line;
    // False once a heading is held.
    return !heading;
  });
  return heading;
}

}  // namespace kavro::common
