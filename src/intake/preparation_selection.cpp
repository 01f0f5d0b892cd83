/*
 * Filters a chat's records by status and size, after an optional match on ids.
 */
#include "intake/preparation_selection.hpp"

#include <algorithm>

#include "records/attachment_status.hpp"

namespace kavro::intake {

bool attachment_needs_local_preparation(const records::ChatAttachment& record) {
  using records::AttachmentStatus;
  // Size does not matter for this status: a descriptor of a small pptx is chosen too.
  if (record.status == AttachmentStatus::LOCAL_ONLY_NOT_ANALYZED) return true;
  // Strictly greater, so a record of exactly 8,000,000 bytes is left out.
  return record.bytes > kPreparationMinBytes &&
         !record.status.is_any_of(AttachmentStatus::LOCAL_ANALYSIS_BLOCKED, AttachmentStatus::READY_IMAGE_DERIVATIVE,
                                  AttachmentStatus::LOCAL_ANALYSIS_READY);
}

std::vector<records::ChatAttachment> intake_local_preparation_candidates(
    std::span<const records::ChatAttachment> records, const std::optional<std::vector<std::string>>& ids) {
  std::vector<records::ChatAttachment> chosen;
  for (const records::ChatAttachment& record : records) {
    // No `ids` lets every record through to the test; an id listed twice still yields one copy,
    // since the loop runs over the records.
    if (ids && std::find(ids->begin(), ids->end(), record.id) == ids->end()) continue;
    if (attachment_needs_local_preparation(record)) chosen.push_back(record);
  }
  return chosen;
}

}  // namespace kavro::intake
