/*
 * Arguments sent by the model are checked and rebuilt here as new records, so that only the
 * members named in the code reach the result. A question is refused at its first bad argument,
 * whereas a plan is repaired where possible: unknown statuses and extra steps in progress fall
 * back to pending. A new plan starts without operation counters; plan_carry_operation_counts
 * copies them over from the plan it replaces, matching steps by content.
 */
#include "vertex/connection/question_plan_records.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/json_members.hpp"
#include "records/json_value.hpp"
#include "records/plan_step_status.hpp"

namespace kavro::vertex {
namespace {

using records::find_member;
using nlohmann::json;
using records::PlanStepStatus;

// The prompt and option limits are compared with a size in bytes, so an accented letter counts
// twice. The content and detail limits below count characters.
constexpr std::size_t kPromptLimit = 2'000;
constexpr std::size_t kOptionLimit = 500;
constexpr std::size_t kPlanMaxSteps = 12;
constexpr std::size_t kContentCharacters = 120;
constexpr std::size_t kDetailCharacters = 280;

// The size is taken before trimming, so outer white space counts towards the limit although it
// cannot make a text valid by itself.
bool non_blank_text_within(const json* value, std::size_t limit) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return text.size() <= limit && !common::trim_unicode_whitespace(text).empty();
}

}  // namespace

std::expected<nlohmann::json, std::string> question_tool_validate(const nlohmann::json& args,
                                                                   std::string_view objective) {
  const json* prompt = find_member(args, "prompt");
  if (!non_blank_text_within(prompt, kPromptLimit)) return std::unexpected(std::string("Pregunta inválida"));
  const json* options = find_member(args, "options");
  if (options == nullptr || !options->is_array() || options->size() < 2 || options->size() > 3) {
    return std::unexpected(std::string("Se requieren dos o tres opciones"));
  }
  for (const auto& option : *options) {
    if (!non_blank_text_within(&option, kOptionLimit)) return std::unexpected(std::string("Opción inválida"));
  }
  const json* recommended = find_member(args, "recommended");
  // A JSON integer may be stored signed or unsigned, and each form is compared in its own type so
  // that a negative value never turns into a huge index. With two options 0 and 1 pass, while 2,
  // -1 and 1.0 do not.
  const bool valid_index =
      recommended != nullptr && recommended->is_number_integer() &&
      (recommended->is_number_unsigned() ? recommended->get<std::uint64_t>() < options->size()
                                         : recommended->get<std::int64_t>() >= 0 &&
                                               static_cast<std::uint64_t>(recommended->get<std::int64_t>()) <
                                                   options->size());
  if (!valid_index) return std::unexpected(std::string("Recomendación inválida"));
  return json{{"authority", "NONE"},
              {"objective", objective},
              {"options", *options},
              {"prompt", *prompt},
              {"recommended", *recommended},
              {"status", question_status::kWaitingAnswer}};
}

std::optional<nlohmann::json> vertex_plan_items_from_args(const nlohmann::json& items) {
  if (!items.is_array() || items.empty() || items.size() > kPlanMaxSteps) return std::nullopt;
  json plan = json::array();
  bool in_progress_given = false;
  for (const auto& element : items) {
    const json* content = find_member(element, "content");
    if (content == nullptr || !content->is_string()) return std::nullopt;
    const std::string_view trimmed = common::trim_unicode_whitespace(content->get_ref<const std::string&>());
    // Tested on the whole trimmed content, before the cut to 120 characters. One such step refuses
    // the entire plan.
    if (trimmed.empty() || private_storage::contains_secret_like_text_extended(trimmed)) return std::nullopt;

    const json* status = find_member(element, "status");
    const auto given = status != nullptr && status->is_string()
                           ? records::enum_from_name<PlanStepStatus>(status->get_ref<const std::string&>())
                           : std::nullopt;
    PlanStepStatus state = PlanStepStatus::pending;
    // Only the first step in progress keeps that status; a later one stays at the pending default.
    // Sent as in progress, in progress, completed, the steps become in progress, pending,
    // completed.
    if (given == PlanStepStatus::in_progress && !in_progress_given) {
      state = PlanStepStatus::in_progress;
      in_progress_given = true;
    } else if (given == PlanStepStatus::completed) {
      state = PlanStepStatus::completed;
    }
    const json* detail = find_member(element, "detail");
    std::string detail_text;
    if (detail != nullptr && detail->is_string()) {
      const auto& text = detail->get_ref<const std::string&>();
      // A detail is shown and kept like the content, so a secret-looking one is not taken.
      if (!private_storage::contains_secret_like_text_extended(text)) {
        // Unlike the content, a detail is cut without being trimmed. A missing detail, or one that
        // is not text, leaves an empty string and does not refuse the step.
        detail_text = std::string(common::first_scalars(text, kDetailCharacters));
      }
    }
    plan.push_back(json{{"content", std::string(common::first_scalars(trimmed, kContentCharacters))},
                        {"detail", std::move(detail_text)},
                        {"status", records::enum_name(state)}});
  }
  // Runs after all steps are read, because a later one might still be in progress. A plan whose
  // steps are all completed has no pending step to start and stays as it is.
  if (!in_progress_given) {
    for (auto& item : plan) {
      if (item["status"] == records::enum_name(PlanStepStatus::pending)) {
        item["status"] = records::enum_name(PlanStepStatus::in_progress);
        break;
      }
    }
  }
  return plan;
}

void plan_carry_operation_counts(const nlohmann::json& current, nlohmann::json& next) {
  if (!current.is_array() || !next.is_array()) return;
  for (auto& item : next) {
    const json* content = find_member(item, "content");
    for (const auto& old : current) {
      const json* old_content = find_member(old, "content");
      // When either content is missing the pointers are compared, so two items that both lack one
      // count as equal.
      const bool equal = content == nullptr || old_content == nullptr
                             ? content == old_content
                             : records::json_value_equal(*content, *old_content);
      if (!equal) continue;
      const json* ops = find_member(old, "ops");
      if (ops != nullptr && ops->is_array() && item.is_object()) {
        item["ops"] = *ops;
        const json* total = find_member(old, "ops_total");
        // The total is written whenever the list is, as null if the old item had none, so the two
        // members travel together.
        item["ops_total"] = total != nullptr ? *total : json(nullptr);
      }
      // The search ends at the first equal content even if that item had no list; a later
      // duplicate is not consulted.
      break;
    }
  }
}

void json_set_detail_field(nlohmann::json& items, std::size_t index, std::string text) {
  // The bounds and type tests come before any write, so an index past the end neither reads
  // outside the list nor adds an item.
  if (!items.is_array() || index >= items.size() || !items[index].is_object()) return;
  items[index]["detail"] = std::move(text);
}

}  // namespace kavro::vertex
