#pragma once
// The mechanical check of a reviewed research report against the pages the turn actually read:
// every web link must point at a page read, at least two of them must be cited, and while some
// page was shown to the reviewer only in part the report may not claim a full reading unless the
// claim is negated. Also the bookkeeping of a citation repair. Neither calls the model.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::research {

// The number of distinct read pages the report links, or the first failing rule's code:
// "REVIEW_CITATION_INVALID", "REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES",
// "REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS", "REVIEW_FULL_SOURCE_READING_NOT_OBSERVED".
// `sources` are the review's read-source records (their url, review_characters and
// source_characters are read).
std::expected<std::uint64_t, std::string> check_review_citations(std::string_view report,
                                                                 const nlohmann::json& sources);

// Marks a factual repair record (an object; anything else is left alone) superseded by the citation repair, and empties
// the patched ids so they no longer limit the next audit.
void supersede_factual_repair(nlohmann::json& factual_report_repair, std::vector<std::string>& patched_claim_ids);

}  // namespace kavro::vertex::research
