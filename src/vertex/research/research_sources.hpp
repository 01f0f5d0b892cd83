#pragma once
// The small steps of the research path around its sources: the working title of a research
// request and the split of a character budget over the pages read (small pages whole, the rest
// in fair shares). Pure; any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex::research {

inline constexpr std::string_view kResearchTitlePrefix = "Investigación: ";
inline constexpr std::size_t kResearchTopicCharacters = 90;

// "Investigación: " and the topic: the text after the first of " sobre ", " acerca de ", " de "
// (any letter case; only the first marker found counts) when it has at least 4 characters once
// trimmed, else the whole request; its first character in upper case, cut to 90 characters.
std::string research_title_from_request(std::string_view request);

// One allowance per size, in input order: the sizes taken smallest first (stable), each given the
// smaller of its size and an equal share of what remains of the budget.
std::vector<std::uint64_t> fair_source_budget(std::span<const std::uint64_t> sizes, std::uint64_t budget);

}  // namespace kavro::vertex::research
