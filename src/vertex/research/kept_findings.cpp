/*
 * Appends quoted excerpts of the pages read to what was already written. Each source passes
 * through finding_of, which shortens the text before one_quoted_line flattens and escapes it, so
 * added backslashes neither count towards the limit nor get split from their character.
 */
#include "vertex/research/kept_findings.hpp"

#include <set>

#include "common/utf8.hpp"
#include "vertex/connection/report_text.hpp"
#include "vertex/research/research_texts.hpp"

namespace kavro::vertex::research {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text on one line with its white space runs made single spaces, and markup characters
// escaped.
std::string one_quoted_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (is_ascii_space(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing white space vanish: "  a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    if (c == '\\' || c == '[' || c == ']' || c == '<' || c == '*' || c == '_' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The first kFindingCharacters characters of the page's text, cut after a word when cut.
std::string finding_of(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  const std::string_view head = common::first_scalars(trimmed, kFindingCharacters);
  if (head.size() == trimmed.size()) return one_quoted_line(head);
  std::string_view cut = head;
  // A head without any white space, such as one very long word, stays cut at the character limit.
  if (const std::size_t space = cut.find_last_of(" \t\n\r"); space != std::string_view::npos && space > 0) {
    cut = cut.substr(0, space);
  }
  return one_quoted_line(cut) + "…";
}

}  // namespace

std::string document_with_findings(std::string_view written, std::span<const ReadSourceEntry> sources) {
  std::string out(common::trim_unicode_whitespace(written));
  std::set<std::string_view> told;
  bool opened = false;
  for (const ReadSourceEntry& source : sources) {
    // The empty-text test comes first, so a page read once without text does not mark its address
    // as told and a later reading with text still appears.
    if (common::trim_unicode_whitespace(source.text).empty() || !told.insert(source.url).second) continue;
    if (!opened) {
      if (!out.empty()) out += "\n\n";
      out += texts::kFindingsHeading;
      opened = true;
    }
    const std::string_view title = common::trim_unicode_whitespace(source.title);
    out += "\n\n### [" + escaped_link_text(title.empty() ? std::string_view(source.url) : title) + "](" +
           escaped_link_target(source.url) + ")\n\n> " + finding_of(source.text);
  }
  return out;
}

}  // namespace kavro::vertex::research
