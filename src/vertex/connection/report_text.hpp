#pragma once
// Small pure helpers that shape the texts of research reports, long documents and progress
// lines: which links a report keeps, the appendix of pages it consulted without citing them,
// its title, the plan of a long document read from the model's design answer, the finish code of
// an unfinished review, a word count found in a tool result and durations as "12.5 s".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/selections.hpp"

namespace kavro::vertex {

// The report's Markdown links "[text](target)" with a web target kept whole only when the
// target (trimmed of white space) equals an entry of `allowed`, exactly or once trailing "/" are
// removed from both; a relative target or an anchor (no scheme) stays whole too. A link with any
// other target (another web address, "javascript:", "data:", "file:", a scheme in any letter
// case) is reduced to its link text. A link without a closing ")" and all that follows stay as
// written.
std::string markdown_links_filter(std::string_view text, const std::vector<std::string>& allowed);

// The items whose "url" is a non-empty text that occurs nowhere in `text`, in order.
std::vector<const nlohmann::json*> json_items_filter_by_url(const std::vector<nlohmann::json>& items,
                                                            std::string_view text);

// A text from the web made safe as a Markdown link's text: "\", "[", "]" and "<" escaped.
std::string escaped_link_text(std::string_view text);
// An address made safe as a Markdown link's target: spaces, "(", ")", "<" and ">" percent-encoded.
std::string escaped_link_target(std::string_view url);

inline constexpr std::string_view kSourcesAppendixHeading = "\n\n## Otras páginas consultadas\n\n";
static_assert(kSourcesAppendixHeading.size() == 33);

// The report unchanged when it cites every consulted page; otherwise the report trimmed at its
// end, the heading block and one line "- [title](url)" per uncited page (the url when the title
// is not a non-empty text). Page titles and addresses come from the web: the title's "\", "[",
// "]" and "<" are escaped, and the address's spaces, "(", ")", "<" and ">" percent-encoded, so
// that neither can make a link or markup of its own.
std::string research_sources_appendix(std::string_view report, const std::vector<nlohmann::json>& items);

// The rest of the first line that starts with "# ", trimmed (possibly empty); `fallback` when
// no line does. Lines end at a line feed, a carriage return before it dropped.
std::string markdown_first_heading_or(std::string_view text, std::string_view fallback);

inline constexpr std::size_t kDocumentPlanTitleMaxCharacters = 160;
inline constexpr std::size_t kDocumentPlanMinSections = 3;

// The plan of a long document: its title and the sections to write.
struct DocumentPlan {
  std::string title;                           // trimmed, at most 160 characters, maybe empty
  std::vector<agent::OutlineSection> sections;  // 3 to 12

  bool operator==(const DocumentPlan&) const = default;
};

// The plan read from the model's structure design answer: the JSON object from the first "{" to
// the last "}" of `answer`, its "sections" selected by agent::outline_sections_from_answer (the
// standard headings left out, at most 12). No plan when the object cannot be read, "sections" is
// not an array or fewer than 3 sections are kept.
std::optional<DocumentPlan> document_section_kind(std::string_view answer);

inline constexpr std::string_view kReviewIncompleteFinishPrefix = "RESEARCH_REVIEW_INCOMPLETE_FINISH:";

// Nothing when the answer's "finish_reason" is the text "STOP"; otherwise the prefix followed by
// the finish reason, or by "UNKNOWN" when it is missing or not a text.
std::optional<std::string> research_review_incomplete_finish(const nlohmann::json& answer);

// The first non-negative integer "words" found depth first: an object's own "words", then its
// values in key order; an array's elements in order; a text that mentions "words" read as JSON.
std::optional<std::uint64_t> result_words_count(const nlohmann::json& result);

// "{seconds} s" with one decimal for each item whose "seconds" is a number, in order.
std::vector<std::string> json_items_format_seconds(const std::vector<nlohmann::json>& items);

}  // namespace kavro::vertex
