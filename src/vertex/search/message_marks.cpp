/*
 * Carries the matches of folded query words back to the message's own spelling, as a snippet and a
 * list of marked texts. Matches are found in a folded copy of the text and mapped to byte
 * stretches of the original; sorted and disjoint, these stretches then place the snippet window,
 * split it into marked and unmarked parts, and supply the marks. Offsets are in bytes while
 * lengths count UTF-8 characters, so in valid UTF-8 a cut falls between characters.
 */
#include "vertex/search/message_marks.hpp"

#include <algorithm>
#include <cstdint>

#include "common/utf8.hpp"

namespace kavro::vertex::search {
namespace {

// A stretch of the message's text, in bytes.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::size_t character_length(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (*p < 0x80) return 1;
  // At least 1, so that a caller stepping forward by this length moves on whatever the bytes are.
  // The byte at `at` is read, so `at` must lie inside the text.
  return std::max<std::size_t>(1, common::utf8_sequence_length(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size()));
}

// Steps back over the continuation bytes (10xxxxxx) to each character's first byte: from the end
// of a two-byte "é" one step moves 2 bytes. Stops at 0 when the text has fewer characters.
std::size_t back_characters(std::string_view text, std::size_t at, std::size_t count) {
  while (count-- > 0 && at > 0) {
    --at;
    while (at > 0 && is_continuation(text[at])) --at;
  }
  return at;
}

std::size_t forward_characters(std::string_view text, std::size_t at, std::size_t count) {
  while (count-- > 0 && at < text.size()) at += character_length(text, at);
  return at;
}

// Every match of every word, as stretches of `text`, in order and with overlaps joined.
std::vector<Stretch> matched_stretches(std::string_view text, std::span<const std::string> words,
                                       common::SearchFolder& folder) {
  std::string folded;
  std::vector<std::uint32_t> origins;
  folder.fold(text, folded, &origins);
  std::vector<Stretch> found;
  for (const std::string& word : words) {
    for (std::size_t at = common::find_word(folded, word); at != std::string_view::npos;
         at = common::find_word(folded, word, at + 1)) {
      // The origin of the match's last folded byte is where its original character starts, so that
      // character's full length is added. For "Café" and the word "cafe", the last origin is 3 and
      // "é" takes 2 bytes, giving the stretch 0 to 5.
      const std::size_t last = origins[at + word.size() - 1];
      found.push_back({origins[at], last + character_length(text, last)});
    }
  }
  std::sort(found.begin(), found.end(), [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
  std::vector<Stretch> joined;
  for (const Stretch& stretch : found) {
    // Two words can match at the same place, such as "sol" and "solar", giving 0 to 3 and 0 to 5,
    // joined as 0 to 5 whichever sorts first. Stretches that only touch stay apart.
    if (!joined.empty() && stretch.begin < joined.back().end) {
      joined.back().end = std::max(joined.back().end, stretch.end);
    } else {
      joined.push_back(stretch);
    }
  }
  return joined;
}

// The part of `text` the snippet shows: from a word's start at most kSnippetLead characters
// before the first match, about kSnippetCharacters long, ending after a word and never before
// the first match's end.
Stretch snippet_window(std::string_view text, const Stretch& first) {
  std::size_t begin = back_characters(text, first.begin, kSnippetLead);
  if (begin > 0) {
    const auto space = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                    text.begin() + static_cast<std::ptrdiff_t>(first.begin), is_space);
    // The cut may fall inside a word, so the window starts after the first space before the match.
    // With no such space it keeps the cut where it fell.
    if (space != text.begin() + static_cast<std::ptrdiff_t>(first.begin)) begin = static_cast<std::size_t>(space - text.begin()) + 1;
  }
  std::size_t end = std::max(forward_characters(text, begin, kSnippetCharacters), first.end);
  if (end < text.size() && !is_space(text[end])) {
    // Looks back at most 20 characters for a space to end on, but not past the first match's end;
    // if there is none, the word stays cut.
    const std::size_t floor = std::max(first.end, back_characters(text, end, 20));
    for (std::size_t at = end; at > floor; --at) {
      if (is_space(text[at - 1])) {
        end = at - 1;
        break;
      }
    }
  }
  return {begin, end};
}

// Adds `piece` to the snippet: white space run together, and, outside the marks, Markdown's
// emphasis and code marks left out.
void add_piece(std::vector<SnippetPart>& parts, std::string_view piece, bool marked, bool& after_space) {
  std::string text;
  for (const char c : piece) {
    if (is_space(c)) {
      if (!after_space) text.push_back(' ');
      after_space = true;
      continue;
    }
    if (!marked && (c == '*' || c == '`')) continue;
    text.push_back(c);
    after_space = false;
  }
  if (text.empty()) return;
  if (!parts.empty() && parts.back().marked == marked) {
    parts.back().text += text;
  } else {
    parts.push_back({std::move(text), marked});
  }
}

std::vector<SnippetPart> snippet_of(std::string_view text, const std::vector<Stretch>& stretches) {
  // An empty stretch at 0 stands for no match and puts the window at the text's start.
  const Stretch window = snippet_window(text, stretches.empty() ? Stretch{} : stretches.front());
  std::vector<SnippetPart> parts;
  // Starting as true drops the white space that would open the snippet.
  bool after_space = true;
  if (window.begin > 0) add_piece(parts, "…", false, after_space);
  std::size_t at = window.begin;
  for (const Stretch& stretch : stretches) {
    if (stretch.begin >= window.end) break;
    add_piece(parts, text.substr(at, stretch.begin - at), false, after_space);
    // A later match can run past the window; only its part inside is marked.
    const std::size_t end = std::min(stretch.end, window.end);
    add_piece(parts, text.substr(stretch.begin, end - stretch.begin), true, after_space);
    at = end;
  }
  add_piece(parts, text.substr(at, window.end - at), false, after_space);
  if (!parts.empty() && !parts.back().marked && parts.back().text.ends_with(' ')) parts.back().text.pop_back();
  if (window.end < text.size()) add_piece(parts, "…", false, after_space);
  return parts;
}

}  // namespace

MessageMarks message_marks(std::string_view text, std::span<const std::string> words, common::SearchFolder& folder) {
  const std::vector<Stretch> stretches = matched_stretches(text, words, folder);
  MessageMarks marks;
  marks.snippet = snippet_of(text, stretches);
  for (const Stretch& stretch : stretches) {
    // Limits the distinct marks only: the snippet is already built from every stretch. Texts are
    // compared as written, so "Sol" and "sol" count as two.
    if (marks.marks.size() == kMarksLimit) break;
    std::string written(text.substr(stretch.begin, stretch.end - stretch.begin));
    if (std::find(marks.marks.begin(), marks.marks.end(), written) == marks.marks.end()) marks.marks.push_back(std::move(written));
  }
  return marks;
}

}  // namespace kavro::vertex::search
