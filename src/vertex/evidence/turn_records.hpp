#pragma once
// The summaries that travel with a turn's answer: one record per analysed attachment
// (`attachment_processing`) and one status record per operation (the `operations` of the
// processing trace). Each takes a JSON array (any other value counts as empty) and returns a
// JSON array of the same length and order; a missing member, or an input entry that is not an
// object, gives null.
#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// {attachment_id, coverage (of the `analysis` object), duration_ms, name, original_transferred
// (always false: the original file never leaves the machine), processor, result_sha256,
// source_bytes, source_sha256, status}, from the local analysis records.
nlohmann::json attachment_analysis_records_json(const nlohmann::json& analysis_records);

// {capability (of the `proposal`), id, status}, from the JSON forms of the turn's operations.
nlohmann::json proposal_status_records_json(const nlohmann::json& operations);

}  // namespace kavro::vertex
