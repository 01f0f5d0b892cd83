#pragma once
// What a turn reads of its operations to settle its record and how it ends: the stored message's
// operations brought up to date from the agent state, a draft answer taken back into the message,
// whether the turn wrote a file that is not plain text, and whether a failure was never made up
// for by a later completed retry.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::vertex {

// For each operation of `message`'s "operations", the first operation of `agent_state`'s with an
// equal "id": when its "status" differs, the message's copy takes its "status" and "duration_ms"
// and, except for web reads (whose result stays as the turn recorded it), its "result"; a member
// the agent state lacks is written as null. Nothing changes without both lists.
void operation_outcome_list(nlohmann::json& message, const nlohmann::json& agent_state);

// When `answer`'s "content" is a non-empty text, `message` takes it as "content" and as "parts"
// [{"text": content}], and each of "model", "thinking" and "finish_reason" that `answer` holds as
// a text. Otherwise nothing changes.
void model_turn_record(nlohmann::json& message, const nlohmann::json& answer);

// False when `excluded` is set; otherwise whether some completed "write_file" operation wrote a
// path whose extension is missing or other than exactly "txt", "csv" or "md".
bool has_completed_non_text_write(const std::vector<agent::Operation>& operations, bool excluded);

// Whether some failed operation has no later operation in the list that makes up for it (a
// completed retry, see flow_control::operation_failure_superseded).
bool is_failed_after_last_success(const std::vector<agent::Operation>& operations);

}  // namespace kavro::vertex
