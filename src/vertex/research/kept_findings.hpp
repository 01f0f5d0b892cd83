#pragma once
// What a research stopped before its report was done keeps of the pages it read, so that its
// partial document holds the findings with their sources and not only the headings written.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "vertex/evidence/source_excerpts.hpp"

namespace kavro::vertex::research {

// The most characters of a page's text that a kept finding quotes.
inline constexpr std::size_t kFindingCharacters = 420;

// `written` trimmed at its end, then, when a page was read, the heading "## Hallazgos de las
// páginas leídas" and one entry per page with a non-empty text, in order: "### [title](url)"
// (the address when the title is empty) and the page's text on one quoted line, its white space
// runs made single spaces and cut after a word at kFindingCharacters characters with "…". Titles,
// addresses and texts come from the web: the title and the text cannot make links or markup of
// their own ("\", "[", "]", "<", "*", "_" and "`" escaped) and the address is percent-encoded.
// A page read twice (the same address) is told once.
std::string document_with_findings(std::string_view written, std::span<const ReadSourceEntry> sources);

}  // namespace kavro::vertex::research
