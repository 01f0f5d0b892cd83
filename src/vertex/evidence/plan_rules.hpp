#pragma once
// The rules that keep a turn's visible plan honest: advancing it when a step is done, counting
// the operations run under the current step, and closing it when the turn ends.
//
// A plan is a JSON array of plan items (objects with `content`, `detail`, `status` and, once an
// operation was counted on it, `ops` and `ops_total`). Only `status`, `ops` and `ops_total` are
// read or written here; every other member stays as it is, and entries that are not objects
// are passed over.
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// How many operation summaries one step keeps in `ops` (the newest ones).
inline constexpr std::size_t kPlanStepOpsKept = 6;

// Closes the plan when the turn ends with `verification`: a turn that waits for the user
// ("PENDING_USER_INPUT", "PENDING_USER_APPROVAL") leaves it as shown; a partial end (a code of
// at least 7 characters that starts with "PARTIAL") marks every step in progress "blocked"; any
// other end, an empty code included, marks every step "completed".
void plan_close_on_turn_end(nlohmann::json& items, std::string_view verification);

// Advances the plan by one step: the first step in progress becomes "completed", then the first
// pending step becomes "in_progress"; each half only when such a step exists.
void plan_mark_in_progress_completed(nlohmann::json& items);

// Counts one operation, summarised by `entry`, on the first step in progress: `ops_total` goes
// up by one (to 1 when it was not a non-negative integer) and `entry` is appended to `ops` (made
// an empty list when it was not one), the oldest entry dropped when `ops` already held six or
// more. False, with nothing changed, when no step is in progress.
bool plan_item_count_operation(nlohmann::json& items, nlohmann::json entry);

}  // namespace kavro::vertex
