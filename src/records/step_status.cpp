/*
 * Gives a stage the status of its operation, matched by enumerator name and not by number, so the
 * two enums may list their values in different orders. A status text outside the variants counts
 * as a failure.
 */
#include "records/step_status.hpp"

namespace kavro::records {

StepStatus step_status_of(const OperationStatusText& operation_status) {
  const auto known = operation_status.known();
  if (!known) return StepStatus::FAILED;
  // No default here: a compiler that checks switches can then report an operation status added
  // without its case.
  switch (*known) {
    case OperationStatus::PENDING: return StepStatus::PENDING;
    case OperationStatus::APPROVED: return StepStatus::APPROVED;
    case OperationStatus::DENIED: return StepStatus::DENIED;
    case OperationStatus::EXPIRED: return StepStatus::EXPIRED;
    case OperationStatus::REVOKED: return StepStatus::REVOKED;
    case OperationStatus::DISPATCHED: return StepStatus::DISPATCHED;
    case OperationStatus::COMPLETED: return StepStatus::COMPLETED;
    case OperationStatus::FAILED: return StepStatus::FAILED;
    case OperationStatus::REVERTED: return StepStatus::REVERTED;
    case OperationStatus::CANCELLED: return StepStatus::CANCELLED;
    case OperationStatus::BLOCKED: return StepStatus::BLOCKED;
  }
  return StepStatus::FAILED;
}

}  // namespace kavro::records
