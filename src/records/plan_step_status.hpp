#pragma once
// The `status` of a step of a turn's visible plan (the items of kavro_plan and of the plans
// the turn keeps and shows).
#include <string_view>

namespace kavro::records::plan_step_status {

inline constexpr std::string_view kPending = "pending";         // not started
inline constexpr std::string_view kInProgress = "in_progress";  // the step being worked on
inline constexpr std::string_view kCompleted = "completed";     // done
inline constexpr std::string_view kBlocked = "blocked";         // left in progress when the turn ended short

}  // namespace kavro::records::plan_step_status
