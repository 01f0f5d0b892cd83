#pragma once
// The `status` of a step of a turn's visible plan (the items of kavro_plan and of the plans
// the turn keeps and shows), written as the variant's name.
#include "records/enum.hpp"

namespace kavro::records {

// pending      not started
// in_progress  the step being worked on
// completed    done
// blocked      left in progress when the turn ended short
KAVRO_ENUM(PlanStepStatus, pending, in_progress, completed, blocked);

}  // namespace kavro::records
