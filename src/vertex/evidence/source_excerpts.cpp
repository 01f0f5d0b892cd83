/*
 * Builds the excerpt text for a prompt in one pass from query to result. The query is lower-cased
 * and split into words once, and block_of then scores overlapping windows of each source against
 * that set and renders the best ones under a heading. The finished blocks are ordered by their
 * total hits and appended until the budget stops them. Windows are measured in characters but cut
 * by byte offsets, which character_starts translates.
 */
#include "vertex/evidence/source_excerpts.hpp"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "records/orderings.hpp"

namespace kavro::vertex {
namespace {

// Numeric type is wider than decimal digits, so "½" belongs to a word just as "7" does.
bool is_query_word_character(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The byte offset where each character of `text` starts, and the text's size at the end.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and start none: "añb" gives 0, 1, 3
    // and the closing 4.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

// Counts substrings, not whole words, so "plane" also hits inside "planes"; with both in the set,
// "planes" scores 2. No word may be empty, as the search would then never advance; query_word_set
// guarantees this through its minimum length.
std::uint64_t hits_in(std::string_view lowered, const std::set<std::string>& words) {
  std::uint64_t hits = 0;
  for (const auto& word : words) {
    for (auto at = lowered.find(word); at != std::string_view::npos; at = lowered.find(word, at + word.size())) ++hits;
  }
  return hits;
}

// `text` is a view into the source's own text, so a window must not outlive its source.
struct Window {
  records::PassageKey key;
  std::string_view text;
};

struct SourceBlock {
  std::string text;
  std::uint64_t total = 0;
  std::size_t characters = 0;
};

SourceBlock block_of(const ReadSourceEntry& source, const std::set<std::string>& words) {
  const std::string_view text = source.text;
  const auto starts = character_starts(text);
  const std::size_t total_characters = starts.size() - 1;

  std::vector<Window> windows;
  // A text of 4,000 characters gives the windows 0–1,800, 1,500–3,300 and 3,000–4,000. An empty
  // text gives none, and its block is just the heading and line ends.
  for (std::size_t start = 0; start < total_characters; start += kExcerptWindowStep) {
    const std::size_t end = std::min(start + kExcerptWindowCharacters, total_characters);
    const std::string_view window = text.substr(starts[start], starts[end] - starts[start]);
    windows.push_back({{hits_in(common::lower_case_unicode(window), words), start}, window});
    // Without this stop, a text of 1,700 characters would get a second window, 1,500–1,700, lying
    // wholly inside the first.
    if (end == total_characters) break;
  }
  std::stable_sort(windows.begin(), windows.end(),
                   [](const Window& a, const Window& b) { return records::passage_by_hits_before(a.key, b.key); });
  if (windows.size() > kExcerptWindowsPerSource) windows.resize(kExcerptWindowsPerSource);
  // The first sort chose the windows; this one restores reading order among those kept.
  std::stable_sort(windows.begin(), windows.end(),
                   [](const Window& a, const Window& b) { return records::passage_by_start_before(a.key, b.key); });

  SourceBlock block;
  // Sums the kept windows only; a hit lying within the stretch two of them share counts in both.
  for (const auto& window : windows) block.total += window.key.hits;
  block.text = "[Fuente: ";
  block.text += source.title.empty() ? source.url : source.title;
  block.text += " — ";
  block.text += source.url;
  block.text += "]\n";
  bool first = true;
  for (const auto& window : windows) {
    if (block.total > 0 && window.key.hits == 0) continue;
    if (!first) block.text += kExcerptSeparator;
    block.text += window.text;
    first = false;
  }
  block.text += "\n\n";
  // Counted after the heading and separators are in, so the budget covers them too.
  block.characters = common::scalar_count(block.text);
  return block;
}

}  // namespace

void query_word_set(std::string_view lowered_query, std::set<std::string>& words) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lowered_query.data());
  const auto length = static_cast<std::int32_t>(lowered_query.size());
  std::int32_t at = 0;
  std::int32_t start = -1;
  std::size_t characters = 0;
  const auto close_word = [&](std::int32_t end) {
    // A negative `start` means no word is open, which makes consecutive separators harmless. In
    // "sobre la energía" the words of 5 and 7 characters are kept and "la" is dropped.
    if (start >= 0 && characters >= kQueryWordMinCharacters) {
      words.emplace(lowered_query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    start = -1;
    characters = 0;
  };
  while (at < length) {
    const std::int32_t here = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT has already moved `at` past the character, hence `here`; it gives a negative value
    // for malformed bytes, which end a word like any separator.
    if (c >= 0 && is_query_word_character(c)) {
      if (start < 0) start = here;
      ++characters;
    } else {
      close_word(here);
    }
  }
  // A word that reaches the end of the query has no separator after it to close it.
  close_word(length);
}

std::string source_excerpts_block(std::span<const ReadSourceEntry> sources, std::string_view query,
                                  std::uint64_t budget) {
  std::set<std::string> words;
  query_word_set(common::lower_case_unicode(query), words);

  std::vector<SourceBlock> blocks;
  blocks.reserve(sources.size());
  for (const auto& source : sources) blocks.push_back(block_of(source, words));
  std::stable_sort(blocks.begin(), blocks.end(), [](const SourceBlock& a, const SourceBlock& b) {
    return records::excerpt_block_before(a.total, b.total);
  });

  std::string result;
  std::uint64_t characters = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Stops instead of trying smaller blocks: with a budget of 5,000 and blocks of 3,000, 2,500
    // and 500 characters, only the first is used.
    if (i > 0 && characters + blocks[i].characters > budget) break;
    result += blocks[i].text;
    characters += blocks[i].characters;
  }
  return result;
}

}  // namespace kavro::vertex
