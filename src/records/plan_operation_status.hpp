#pragma once
// The `status` of an operation line of a step of a turn's visible plan (the step's `ops`),
// written as the variant's name.
#include "records/enum.hpp"

namespace kavro::records {

// completed  the operation finished, or the page was read
// waiting    it awaits the user's approval
// running    it is at work
// failed     it failed, was refused, expired, blocked or cancelled
KAVRO_ENUM(PlanOperationStatus, completed, waiting, running, failed);

}  // namespace kavro::records
