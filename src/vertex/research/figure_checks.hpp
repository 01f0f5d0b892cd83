#pragma once
// Two checks that keep figures out of a research report when none of the pages read states them:
// chart blocks whose values the pages do not hold are removed, and the sentences that state a
// percentage the pages do not hold are listed (the research driver has them rewritten). Every
// lookup is a standalone-number search in the corpus, the texts of the pages read joined with
// line feeds. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex::research {

// `text` without the chart blocks (a fence line reading three backticks and "chart" in any ASCII
// case, up to the next line reading three backticks) whose JSON does not parse, whose `values` is
// not a non-empty list, or one of whose values (other than a zero) is not found in `corpus` as
// written by the JSON writer or with its full stops turned into commas. A block still open at the
// end is kept as written.
std::string drop_unsupported_charts(std::string_view text, std::string_view corpus);

// The distinct sentences (trimmed, in order of first appearance) outside code fences that state
// a percentage whose number, as written or with the other decimal separator, followed by "%",
// " %", " por ciento" or " percent", is not in `corpus`.
std::vector<std::string> unsupported_percentage_sentences(std::string_view text, std::string_view corpus);

}  // namespace kavro::vertex::research
