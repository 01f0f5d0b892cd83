#pragma once
// Look-ups over missions and the journal's operations: which distinct web sources a mission's
// operations read, and which mission of a chat owns an operation that waits for approval.
// Each reads its inputs and changes nothing.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mission.hpp"
#include "agent/operation.hpp"

namespace kavro::agent {

// The distinct addresses read by the operations that count as evidence for `mission`: those
// that pass operation_completed_web_read_query and were requested no earlier than the
// mission's `created`. Each contributes its result's `url` when that is a string, otherwise
// the one shared "no address" entry (nullopt).
std::set<std::optional<std::string>> collect_operation_result_urls(const std::vector<Operation>& operations,
                                                                   const Mission& mission);

// The mission of chat `conversation` that owns operation `operation_id`: among the missions of
// that chat whose status is exactly "RUNNING" or "WAITING_APPROVAL" and that have a stage
// linking the operation, the one with the greatest (adaptive, updated), the later in the list
// on a tie. Null when there is none; otherwise it points into `missions` (valid while that
// list is unchanged, so under the journal's lock or on a copy).
const Mission* find_mission_for_waiting_operation(const std::vector<Mission>& missions, std::string_view conversation,
                                                  std::string_view operation_id);

}  // namespace kavro::agent
