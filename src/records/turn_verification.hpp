#pragma once
// The `verification` of a chat turn: how far the answer message of a turn (its turn record)
// is borne out by what was observed, and whether the turn waits for the person. The texts that
// begin with "PARTIAL" all end a turn short of its objective.
#include <string_view>

namespace kavro::records::turn_verification {

// The model's answer as it came, not checked against observed work.
inline constexpr std::string_view kGeneratedUnverified = "GENERATED_UNVERIFIED";
inline constexpr std::string_view kPendingUserInput = "PENDING_USER_INPUT";        // the turn asks a question
inline constexpr std::string_view kPendingUserApproval = "PENDING_USER_APPROVAL";  // an operation awaits approval
inline constexpr std::string_view kQuestionAnswered = "QUESTION_ANSWERED";         // the turn's question was answered
// The turn failed; the observed work is reported with the error.
inline constexpr std::string_view kPartialObservedFailure = "PARTIAL_OBSERVED_FAILURE";
// The answer came, but the turn's mission holds no native evidence of its whole objective.
inline constexpr std::string_view kPartialNativeObjectiveEvidence = "PARTIAL_NATIVE_OBJECTIVE_EVIDENCE";
// The turn reached its resource limit; what it had observed is reported.
inline constexpr std::string_view kPartialResourceCheckpoint = "PARTIAL_RESOURCE_CHECKPOINT";
// The conversation's context could not be compacted.
inline constexpr std::string_view kPartialContextCompactionFailure = "PARTIAL_CONTEXT_COMPACTION_FAILURE";
// The work stopped at an execution or a permission refusal that was observed.
inline constexpr std::string_view kPartialBlockedByObservedExecution = "PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION";
inline constexpr std::string_view kPartialBlockedByObservedPermission = "PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION";
// Repairs brought neither new observations nor fewer gaps; the answer is kept under a partial heading.
inline constexpr std::string_view kPartialUnresolvedEvidence = "PARTIAL_UNRESOLVED_EVIDENCE";
// The answer was due as a managed report and the report could not be stored.
inline constexpr std::string_view kPartialManagedArtifact = "PARTIAL_MANAGED_ARTIFACT";

// What every partial end begins with.
inline constexpr std::string_view kPartialPrefix = "PARTIAL";

}  // namespace kavro::records::turn_verification
