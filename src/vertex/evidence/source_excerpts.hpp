#pragma once
// Reading material for a model prompt from the web pages read in a turn: for each source the
// passages that best match a query, under the source's title and address, best sources first,
// within a character budget. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kavro::vertex {

// One page read in the turn (completed_web_read_sources); `title` may be empty.
struct ReadSourceEntry {
  std::string url;
  std::string title;
  std::string text;

  bool operator==(const ReadSourceEntry&) const = default;
};

inline constexpr std::size_t kExcerptWindowCharacters = 1'800;
inline constexpr std::size_t kExcerptWindowStep = 1'500;  // neighbouring windows share 300
inline constexpr std::size_t kExcerptWindowsPerSource = 3;
inline constexpr std::size_t kQueryWordMinCharacters = 5;
inline constexpr std::string_view kExcerptSeparator = " […] ";

// Adds to `words` the words of `lowered_query` (maximal runs of letters and numbers) of more than
// 4 characters.
void query_word_set(std::string_view lowered_query, std::set<std::string>& words);

// For each source its three windows of 1,800 characters (starts 1,500 apart) that hold the most
// query-word hits, in text order and joined by " […] " (only the windows with hits, unless none
// has any), as "[Fuente: <title or url> — <url>]\n<excerpts>\n\n". The blocks go best total
// first (equal totals in source order); the first always, each later one only while the whole
// stays within `budget` characters, and the first that does not fit ends the text.
std::string source_excerpts_block(std::span<const ReadSourceEntry> sources, std::string_view query,
                                  std::uint64_t budget);

}  // namespace kavro::vertex
