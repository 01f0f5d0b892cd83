/*
 * Edits a turn's plan in place, inside the JSON array the caller owns, and keeps nothing between
 * calls. Advancing and counting both find their step through first_with_status, so they agree on
 * which one is current: the first in progress. Closing walks the whole array instead. Input that
 * is not an array is left unchanged.
 */
#include "vertex/evidence/plan_rules.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/plan_step_status.hpp"
#include "records/turn_verification.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace turn_verification = records::turn_verification;
using records::PlanStepStatus;

bool has_status(const json& item, PlanStepStatus status) {
  if (!item.is_object()) return false;
  // The type checks come first because get_ref throws on a value that is not a string; a step with
  // a missing or non-text status matches nothing.
  auto found = item.find("status");
  return found != item.end() && found->is_string() &&
         records::enum_from_name<PlanStepStatus>(found->get_ref<const std::string&>()) == status;
}

// The first item whose status is exactly `status`, or nullptr.
json* first_with_status(json& items, PlanStepStatus status) {
  if (!items.is_array()) return nullptr;
  for (auto& item : items) {
    if (has_status(item, status)) return &item;
  }
  return nullptr;
}

// A non-negative JSON integer, whichever integer kind holds it.
using records::non_negative_integer;

}  // namespace

void plan_close_on_turn_end(json& items, std::string_view verification) {
  if (!items.is_array()) return;
  if (verification == records::enum_name(records::TurnVerification::PENDING_USER_INPUT) || verification == records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) {
    return;
  }
  const bool partial = verification.size() >= 7 && verification.starts_with(turn_verification::kPartialPrefix);
  for (auto& item : items) {
    if (!item.is_object()) continue;
    if (!partial) {
      // Indexing creates a missing "status", so an object without one is closed too.
      item["status"] = records::enum_name(PlanStepStatus::completed);
    } else if (has_status(item, PlanStepStatus::in_progress)) {
      item["status"] = records::enum_name(PlanStepStatus::blocked);
    }
  }
}

void plan_mark_in_progress_completed(json& items) {
  // Completing must come before promoting: [pending, in_progress] becomes [in_progress,
  // completed], while the reverse order would complete the step just promoted.
  if (json* current = first_with_status(items, PlanStepStatus::in_progress)) {
    (*current)["status"] = records::enum_name(PlanStepStatus::completed);
  }
  if (json* next = first_with_status(items, PlanStepStatus::pending)) {
    (*next)["status"] = records::enum_name(PlanStepStatus::in_progress);
  }
}

bool plan_item_count_operation(json& items, json entry) {
  json* current = first_with_status(items, PlanStepStatus::in_progress);
  if (current == nullptr) return false;
  json& step = *current;

  std::uint64_t total = 1;
  if (auto found = step.find("ops_total"); found != step.end()) {
    if (auto previous = non_negative_integer(*found)) {
      // At the maximum the count stays put instead of wrapping to 0.
      total = *previous == std::numeric_limits<std::uint64_t>::max() ? *previous : *previous + 1;
    }
  }
  step["ops_total"] = total;

  json& ops = step["ops"];
  if (!ops.is_array()) ops = json::array();
  // Measured before the append, and one entry is dropped per call: 6 entries grow to 7 and return
  // to 6, while a list that arrived with 8 stays at 8.
  const bool full = ops.size() >= kPlanStepOpsKept;
  ops.push_back(std::move(entry));
  if (full) ops.erase(ops.begin());
  return true;
}

}  // namespace kavro::vertex
