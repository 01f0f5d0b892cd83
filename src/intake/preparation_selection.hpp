#pragma once
// Which of a chat's attachments still need local work before a turn: descriptors waiting for
// analysis, and anything over 8,000,000 bytes that was neither analysed, blocked nor reduced.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::uint64_t kPreparationMinBytes = 8'000'000;

bool attachment_needs_local_preparation(const records::ChatAttachment& record);

// Copies of the records that need local preparation, in the chat's order; with `ids` only those
// whose id is listed (an empty list selects nothing).
std::vector<records::ChatAttachment> intake_local_preparation_candidates(
    std::span<const records::ChatAttachment> records, const std::optional<std::vector<std::string>>& ids);

}  // namespace kavro::intake
