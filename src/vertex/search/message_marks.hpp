#pragma once
// Where the words of a query matched in one message's text, told in its own characters: the
// snippet a list of results shows and the stretches the chat marks when it opens at the message.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/search_fold.hpp"
#include "vertex/search/search_results.hpp"

namespace kavro::vertex::search {

// About this many characters of the message around its first match.
inline constexpr std::size_t kSnippetCharacters = 140;
// At most this many characters before the first match.
inline constexpr std::size_t kSnippetLead = 40;
// At most this many distinct stretches are told for marking.
inline constexpr std::size_t kMarksLimit = 32;

struct MessageMarks {
  std::vector<SnippetPart> snippet;
  std::vector<std::string> marks;
};

// The snippet of `text` (white space run together into one space, "…" where it was cut) with
// every match of `words` (folded, see search_words) marked, and the matched stretches each once.
// No match gives the text's start, unmarked.
MessageMarks message_marks(std::string_view text, std::span<const std::string> words, common::SearchFolder& folder);

}  // namespace kavro::vertex::search
