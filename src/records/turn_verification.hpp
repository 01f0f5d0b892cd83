#pragma once
// The `verification` of a chat turn: how far the answer message of a turn (its turn record)
// is borne out by what was observed, and whether the turn waits for the person, written as the
// variant's name. The texts that begin with "PARTIAL" all end a turn short of its objective.
#include <string_view>

#include "records/enum.hpp"

namespace kavro::records {

// GENERATED_UNVERIFIED  the model's answer as it came, not checked against observed work
// PENDING_USER_INPUT    the turn asks a question
// PENDING_USER_APPROVAL an operation awaits approval
// QUESTION_ANSWERED     the turn's question was answered
// PARTIAL_OBSERVED_FAILURE  the turn failed; the observed work is reported with the error
// PARTIAL_NATIVE_OBJECTIVE_EVIDENCE  the answer came, but the turn's mission holds no native
//                       evidence of its whole objective
// PARTIAL_RESOURCE_CHECKPOINT  the turn reached its resource limit; what it had observed is reported
// PARTIAL_CONTEXT_COMPACTION_FAILURE  the conversation's context could not be compacted
// PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION, PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION  the work stopped
//                       at an execution or a permission refusal that was observed
// PARTIAL_UNRESOLVED_EVIDENCE  repairs brought neither new observations nor fewer gaps; the
//                       answer is kept under a partial heading
// PARTIAL_MANAGED_ARTIFACT  the answer was due as a managed report and the report could not be stored
KAVRO_ENUM(TurnVerification, GENERATED_UNVERIFIED, PENDING_USER_INPUT, PENDING_USER_APPROVAL, QUESTION_ANSWERED,
           PARTIAL_OBSERVED_FAILURE, PARTIAL_NATIVE_OBJECTIVE_EVIDENCE, PARTIAL_RESOURCE_CHECKPOINT,
           PARTIAL_CONTEXT_COMPACTION_FAILURE, PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION,
           PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION, PARTIAL_UNRESOLVED_EVIDENCE, PARTIAL_MANAGED_ARTIFACT);

namespace turn_verification {
// What every partial end begins with.
inline constexpr std::string_view kPartialPrefix = "PARTIAL";
}  // namespace turn_verification

}  // namespace kavro::records
