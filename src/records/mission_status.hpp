#pragma once
// The `status` of a mission of the agent journal, written as the variant's name.
#include "records/enum.hpp"
#include "records/enum_text.hpp"

namespace kavro::records {

// READY               created from a plan, not yet run
// RUNNING             an adaptive mission at work
// WAITING_APPROVAL    its stage's operation awaits the user
// WAITING_DEPENDENCY  no stage can run now
// PARTIAL             stopped short
// COMPLETED           all stages finished
// FAILED              an adaptive mission closed as failed
// CANCELLED           by the user or a stop
KAVRO_ENUM(MissionStatus, READY, RUNNING, WAITING_APPROVAL, WAITING_DEPENDENCY, PARTIAL, COMPLETED, FAILED, CANCELLED);

// As a mission holds it: a text outside the variants is kept as read.
using MissionStatusText = EnumText<MissionStatus>;

}  // namespace kavro::records
