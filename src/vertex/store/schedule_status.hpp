#pragma once
// The `status` of a scheduled chat in the conversation store, written as the variant's name. The
// store keeps its entries as free JSON: a stored status outside the variants is kept as it is.
#include "records/enum.hpp"

namespace kavro::vertex {

// READY                      waiting for its time
// RUNNING                    its chat is running
// PAUSED                     stopped by the user until authorised
// INTERRUPTED_NO_AUTO_RETRY  left RUNNING when the program stopped; it is not run again by itself
// How its last run finished, reported by the window (a repeating entry's COMPLETED makes it READY):
// COMPLETED, PARTIAL, FAILED, WAITING_APPROVAL
KAVRO_ENUM(ScheduleStatus, READY, RUNNING, PAUSED, INTERRUPTED_NO_AUTO_RETRY, COMPLETED, PARTIAL, FAILED,
           WAITING_APPROVAL);

}  // namespace kavro::vertex
