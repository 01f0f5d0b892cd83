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
namespace plan_step_status = records::plan_step_status;

bool has_status(const json& item, std::string_view status) {
  if (!item.is_object()) return false;
  auto found = item.find("status");
  return found != item.end() && found->is_string() && found->get_ref<const std::string&>() == status;
}

// The first item whose status is exactly `status`, or nullptr.
json* first_with_status(json& items, std::string_view status) {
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
  if (verification == turn_verification::kPendingUserInput || verification == turn_verification::kPendingUserApproval) {
    return;
  }
  const bool partial = verification.size() >= 7 && verification.starts_with(turn_verification::kPartialPrefix);
  for (auto& item : items) {
    if (!item.is_object()) continue;
    if (!partial) {
      item["status"] = plan_step_status::kCompleted;
    } else if (has_status(item, plan_step_status::kInProgress)) {
      item["status"] = plan_step_status::kBlocked;
    }
  }
}

void plan_mark_in_progress_completed(json& items) {
  if (json* current = first_with_status(items, plan_step_status::kInProgress)) {
    (*current)["status"] = plan_step_status::kCompleted;
  }
  if (json* next = first_with_status(items, plan_step_status::kPending)) {
    (*next)["status"] = plan_step_status::kInProgress;
  }
}

bool plan_item_count_operation(json& items, json entry) {
  json* current = first_with_status(items, plan_step_status::kInProgress);
  if (current == nullptr) return false;
  json& step = *current;

  std::uint64_t total = 1;
  if (auto found = step.find("ops_total"); found != step.end()) {
    if (auto previous = non_negative_integer(*found)) {
      total = *previous == std::numeric_limits<std::uint64_t>::max() ? *previous : *previous + 1;
    }
  }
  step["ops_total"] = total;

  json& ops = step["ops"];
  if (!ops.is_array()) ops = json::array();
  const bool full = ops.size() >= kPlanStepOpsKept;
  ops.push_back(std::move(entry));
  if (full) ops.erase(ops.begin());
  return true;
}

}  // namespace kavro::vertex
