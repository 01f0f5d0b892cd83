/*
 * Takes a Markdown document out of the fenced block around it, and gives the text back unchanged
 * when a check fails. It pairs the first Markdown opening line with the last bare fence line, so
 * code blocks inside the document stay whole. The lines between them must then pass the size and
 * heading checks.
 */
#include "response_delivery/fenced_document.hpp"

#include <optional>
#include <vector>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"

namespace kavro::response_delivery {

std::string markdown_fence_block_extract(std::string_view text) {
  std::vector<std::string_view> lines;
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    lines.push_back(line);
    return true;
  });
  std::optional<std::size_t> opening;
  for (std::size_t i = 0; i < lines.size() && !opening; ++i) {
    const std::string lower = common::lower_case_unicode(common::trim_unicode_whitespace(lines[i]));
    if (lower == "```md" || lower == "```markdown" || lower == "~~~md" || lower == "~~~markdown") opening = i;
  }
  if (!opening) return std::string(text);
  std::optional<std::size_t> closing;
  for (std::size_t i = lines.size(); i-- > 0 && !closing;) {
    const std::string_view trimmed = common::trim_unicode_whitespace(lines[i]);
    if (trimmed == "```" || trimmed == "~~~") closing = i;
  }
  // A distance of two leaves at least one line between the fences.
  if (!closing || *closing < *opening + 2) return std::string(text);

  std::string body;
  bool heading = false;
  for (std::size_t i = *opening + 1; i < *closing; ++i) {
    if (i > *opening + 1) body += '\n';
    body += lines[i];
    heading |= lines[i].starts_with('#');
  }
  // Doubling avoids the rounding of a division: for a text of 101 characters, a body of 50 is
  // refused and one of 51 passes.
  if (2 * common::scalar_count(body) < common::scalar_count(text)) return std::string(text);
  if (!heading) return std::string(text);
  return std::string(common::trim_unicode_whitespace(body));
}

}  // namespace kavro::response_delivery
