#pragma once
// The `status` of an operation of the agent journal, written as the variant's name.
#include "records/enum.hpp"
#include "records/enum_text.hpp"

namespace kavro::records {

// PENDING     waiting for the user's decision
// APPROVED    may be dispatched
// DENIED      the user refused it
// EXPIRED     can no longer run
// REVOKED     the chat's permission changed first
// DISPATCHED  running
// COMPLETED   ran and returned a result
// FAILED      ran and returned an error
// REVERTED    its change was undone
// Never given to an operation by the system, but read where a record carries them:
// CANCELLED   read as refused, and as failed
// BLOCKED     read as failed
KAVRO_ENUM(OperationStatus, PENDING, APPROVED, DENIED, EXPIRED, REVOKED, DISPATCHED, COMPLETED, FAILED, REVERTED,
           CANCELLED, BLOCKED);

// As an operation holds it: a text outside the variants is kept as read.
using OperationStatusText = EnumText<OperationStatus>;

}  // namespace kavro::records
