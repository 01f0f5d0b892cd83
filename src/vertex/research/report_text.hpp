#pragma once
// Small text steps of a research report: links kept only to the pages read, the appendix of
// consulted pages the report does not cite, and the report's title. Pure; any thread.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::research {

inline constexpr std::string_view kConsultedPagesHeading = "\n\n## Otras páginas consultadas\n\n";

// The text with every Markdown link whose trimmed target starts with "http" and is not allowed
// reduced to its link text; a target is allowed when it equals an allowed address, or does once
// trailing "/" are removed from both. Other links are kept as written.
std::string markdown_links_filter(std::string_view text, std::span<const std::string> allowed);

// The items whose "url" is a non-empty text that does not occur in `text`, in order.
std::vector<nlohmann::json> json_items_filter_by_url(std::span<const nlohmann::json> items, std::string_view text);

// The report, when some consulted page is not cited in it, with its end trimmed and the
// "Otras páginas consultadas" section listing "- [title or url](url)" per such page.
std::string research_sources_appendix(std::string_view report, std::span<const nlohmann::json> items);

// The trimmed rest of the first line that starts with "# ", or `fallback`.
std::string markdown_first_heading_or(std::string_view text, std::string_view fallback);

}  // namespace kavro::vertex::research
