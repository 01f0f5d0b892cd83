#include "intake/preparation_selection.hpp"

#include <algorithm>

#include "records/attachment_status.hpp"

namespace kavro::intake {

bool attachment_needs_local_preparation(const records::ChatAttachment& record) {
  namespace status = records::attachment_status;
  if (record.status == status::kLocalOnlyNotAnalyzed) return true;
  return record.bytes > kPreparationMinBytes && record.status != status::kLocalAnalysisBlocked &&
         record.status != status::kReadyImageDerivative && record.status != status::kLocalAnalysisReady;
}

std::vector<records::ChatAttachment> intake_local_preparation_candidates(
    std::span<const records::ChatAttachment> records, const std::optional<std::vector<std::string>>& ids) {
  std::vector<records::ChatAttachment> chosen;
  for (const records::ChatAttachment& record : records) {
    if (ids && std::find(ids->begin(), ids->end(), record.id) == ids->end()) continue;
    if (attachment_needs_local_preparation(record)) chosen.push_back(record);
  }
  return chosen;
}

}  // namespace kavro::intake
