/*
 * Rewrites Markdown as lines meant to be heard. voice_segments_split walks the text line by line,
 * carrying one flag for being inside a code fence, and sends each line down the table path or the
 * plain path. Both paths end in markdown_to_speech_text, which resolves links before it splits
 * words and strips inline marks. Line-level marks must go first, because they are recognised only
 * at the start of a line.
 */
#include "vertex/voice/speech_text.hpp"

#include <vector>

#include "common/utf8.hpp"

namespace kavro::vertex::voice {
namespace {

// The text with every "[label](target)" replaced by its label, a "!" just before it dropped.
std::string links_to_labels(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('[', at);
    // On either break the unread rest, from at onwards, is copied unchanged after the loop.
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    // The "(" must follow the "]" directly, otherwise this is not a link.
    const std::size_t target_end = close + 1 < text.size() && text[close + 1] == '(' ? text.find(')', close + 2)
                                                                                    : std::string_view::npos;
    if (target_end == std::string_view::npos) {
      // Copies up to and including the "[" and resumes right after it, so a later link is still
      // found: "[a] [b](u)" becomes "[a] b".
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    std::string_view before = text.substr(at, open - at);
    // An image reads like a link: "ver ![foto](x.png) ya" becomes "ver foto ya".
    if (!before.empty() && before.back() == '!') before.remove_suffix(1);
    out.append(before);
    out.append(text.substr(open + 1, close - open - 1));
    at = target_end + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// Only the word is folded to lower case, so the prefix must be given in lower case.
bool starts_with_ascii_case(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_web_link(std::string_view word) {
  return starts_with_ascii_case(word, "http://") || starts_with_ascii_case(word, "https://") ||
         starts_with_ascii_case(word, "www.");
}

void erase_all(std::string& text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool ends_with_closing_mark(std::string_view line) {
  if (line.empty()) return false;
  // The ellipsis takes three bytes in UTF-8, so it can't be matched through the last char as the
  // ASCII marks below are.
  if (line.ends_with("\u2026")) return true;
  const char last = line.back();
  return last == '.' || last == ',' || last == '!' || last == '?' || last == ':' || last == ';';
}

// A table row: its non-empty cells, trimmed, joined with ", ".
std::string table_cells(std::string_view row) {
  std::string joined;
  std::size_t start = 0;
  // The <= lets a row that ends in a bar yield one last empty cell, which is skipped; start then
  // passes the size and the loop ends. "| a | b |" gives "a, b".
  while (start <= row.size()) {
    std::size_t bar = row.find('|', start);
    if (bar == std::string_view::npos) bar = row.size();
    const std::string_view cell = common::trim_unicode_whitespace(row.substr(start, bar - start));
    if (!cell.empty()) {
      if (!joined.empty()) joined += ", ";
      joined += cell;
    }
    start = bar + 1;
  }
  return joined;
}

// A line that is neither code nor a table row, without its quote, heading and list marks.
std::string_view plain_line(std::string_view line) {
  // A line made only of these marks gives npos, which min turns into the full length, leaving an
  // empty line.
  line.remove_prefix(std::min(line.find_first_not_of(">#"), line.size()));
  line = common::trim_unicode_whitespace(line);  // already trimmed at its end
  if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ "))) {
    line.remove_prefix(2);
  } else if (line.size() >= 4 && line.starts_with("\u2022 ")) {
    // The bullet is three bytes in UTF-8 and the space is the fourth.
    line.remove_prefix(4);
  }
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // The length test comes before the two index reads. "12. Pan" has two digits, loses "12." and is
  // trimmed to "Pan"; "2024. Pan" has four and stays whole. A number behind a bullet, as in "- 1.
  // Pan", is removed too.
  if (digits >= 1 && digits <= 3 && line.size() >= digits + 2 && (line[digits] == '.' || line[digits] == ')') &&
      line[digits + 1] == ' ') {
    line.remove_prefix(digits + 1);
    line = common::trim_unicode_whitespace(line);
  }
  return line;
}

}  // namespace

std::string markdown_to_speech_text(std::string_view text) {
  const std::string labelled = links_to_labels(text);
  std::string spoken;
  spoken.reserve(labelled.size());
  for (std::string_view word : common::split_at_white_space(labelled)) {
    // Links have already become labels, so this drops bare addresses, along with any punctuation
    // attached to them.
    if (is_web_link(word)) continue;
    if (!spoken.empty()) spoken += ' ';
    spoken += word;
  }
  erase_all(spoken, "**");
  // Only pairs of underscores go, so a name like snake_case keeps its own.
  erase_all(spoken, "__");
  std::erase_if(spoken, [](char c) { return c == '<' || c == '>' || c == '*' || c == '`'; });
  return spoken;
}

std::string voice_segments_split(std::string_view text) {
  std::string out;
  bool code = false;
  common::for_each_line(text, [&](std::size_t, std::string_view raw) {
    const std::string_view line = common::trim_unicode_whitespace(raw);
    if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("~~~"))) {
      // Either fence mark flips the flag, and a fence that is never closed silences the rest of
      // the text.
      code = !code;
      return true;
    }
    if (code) return true;
    if (line.starts_with("|")) {
      // Skips separator rows such as "|---|:--:|" and rows whose cells are empty.
      if (line.find_first_not_of("| -:") == std::string_view::npos) return true;
      out += markdown_to_speech_text(table_cells(line));
      out += ".\n";
      return true;
    }
    const std::string_view plain = plain_line(line);
    // Compared before the inline marks are stripped: afterwards "___" would be down to "_" and
    // "---" would still be there, and both would be spoken.
    if (plain == "---" || plain == "***" || plain == "___") return true;
    // Trimmed again because a word made only of marks vanishes but leaves its joining space: "**
    // Hola" comes back as " Hola".
    const std::string spoken(common::trim_unicode_whitespace(markdown_to_speech_text(plain)));
    if (spoken.empty()) return true;
    out += spoken;
    if (!ends_with_closing_mark(spoken)) out += '.';
    out += '\n';
    return true;
  });
  return out;
}

}  // namespace kavro::vertex::voice
