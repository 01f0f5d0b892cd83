#pragma once
// The `status` of a stage of a mission, written as the variant's name: a stage's own status
// until it is submitted, then the status of the operation it produced.
#include "records/enum.hpp"
#include "records/enum_text.hpp"
#include "records/operation_status.hpp"

namespace kavro::records {

// Of its own:
// CREATED      not yet submitted
// DISPATCHING  its proposal is being submitted
// SKIPPED      will not run
// Then its operation's status (records/operation_status.hpp), under the same name.
KAVRO_ENUM(StepStatus, CREATED, DISPATCHING, SKIPPED, PENDING, APPROVED, DENIED, EXPIRED, REVOKED, DISPATCHED,
           COMPLETED, FAILED, REVERTED, CANCELLED, BLOCKED);

// As a stage holds it: a text outside the variants is kept as read.
using StepStatusText = EnumText<StepStatus>;

// The status a stage takes from its operation: the variant of the same name, FAILED for an
// operation status outside the variants.
StepStatus step_status_of(const OperationStatusText& operation_status);

}  // namespace kavro::records
