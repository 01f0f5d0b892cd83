#pragma once
// The merge of a continued turn's message: when a turn that waited for an approval or an answer
// is continued, the conversation keeps one assistant message for the whole turn. The earlier
// assistant message is folded into the continuation's message.
#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// Returns `next` with these members rewritten from both messages (absent or mistyped arrays
// count as empty):
//   public_progress    earlier entries, then {text: earlier content, verification: earlier
//                      verification or null} when the earlier content is a text, then the new ones
//   process_started    the earlier value when it is a number; otherwise the new one stays
//   grounding, inference_ledger, process_events   earlier entries, then the new ones
//   operations         earlier entries, then each new entry whose `id` is not yet listed; a new
//                      entry whose (non-null) `id` is listed already replaces that entry in its
//                      place, so an operation finished after the pause shows its final state; new
//                      entries without an `id` are added only while no listed entry lacks one
//   turn_total_tokens  the sum of both non-negative integer counts, capped at the largest
//                      unsigned 64-bit value
//   processing_rounds  the earlier rounds, then the earlier `processing_trace` when not null
// Every other member of `next` stays; the rest of `earlier` is dropped.
nlohmann::json public_turn_message(nlohmann::json earlier, nlohmann::json next);

}  // namespace kavro::vertex
