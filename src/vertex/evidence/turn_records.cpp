/*
 * Reduces the analysis records and the operations of a turn to short JSON summaries by copying
 * chosen members. Both functions return an empty array for input that is not an array and
 * otherwise add one object for each entry, so positions in the output match those in the input.
 */
#include "vertex/evidence/turn_records.hpp"
#include "records/json_members.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

using records::member;

}  // namespace

json attachment_analysis_records_json(const json& analysis_records) {
  json records = json::array();
  if (!analysis_records.is_array()) return records;
  for (const auto& record : analysis_records) {
    // Every inner pair begins with a string, so nlohmann reads the braces as one object, not as a
    // list of arrays. Coverage sits one level down: a missing `analysis` gives null, and the
    // lookup in that null gives null again.
    records.push_back({
        {"attachment_id", member(record, "attachment_id")},
        {"coverage", member(member(record, "analysis"), "coverage")},
        {"duration_ms", member(record, "duration_ms")},
        {"name", member(record, "name")},
        {"original_transferred", false},
        {"processor", member(record, "processor")},
        {"result_sha256", member(record, "result_sha256")},
        {"source_bytes", member(record, "source_bytes")},
        {"source_sha256", member(record, "source_sha256")},
        {"status", member(record, "status")},
    });
  }
  return records;
}

json proposal_status_records_json(const json& operations) {
  json records = json::array();
  if (!operations.is_array()) return records;
  for (const auto& operation : operations) {
    // The capability comes from the nested proposal, the id and the status from the operation
    // itself.
    records.push_back({
        {"capability", member(member(operation, "proposal"), "capability")},
        {"id", member(operation, "id")},
        {"status", member(operation, "status")},
    });
  }
  return records;
}

}  // namespace kavro::vertex
