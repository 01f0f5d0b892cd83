#pragma once
// The records a turn ends with when it cannot give a final answer: the partial-result report of
// an outcome code, carrying the text of a cut answer as a partial document when one was open; and
// the answer of a turn that waits for the person's decision on its operations.
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// With an empty `document_text`, `report` unchanged; otherwise its `content` becomes the partial
// document heading, two line breaks and the text, and `unfinished_document_characters` its
// character count.
nlohmann::json partial_document_notice(nlohmann::json report, std::string_view document_text);

// The partial-result report of `code` over the turn's observations, token total and compaction
// record, with `context_tokens` as its token count, passed through partial_document_notice.
nlohmann::json partial_outcome(const TurnState& state, std::string_view code, std::uint64_t context_tokens);

// The answer of a turn whose operations wait for the person: the fixed content, the turn's
// observations, the usage of its round's answer (null before any), token counts, compaction
// record and grounding, and "verification" "PENDING_USER_APPROVAL".
nlohmann::json approval_outcome(const TurnState& state);

}  // namespace kavro::vertex
