// The skill steps: skills are written guidance the model may read and the person may keep; a
// procedure is a built-in skill that runs as an ordinary mission under the chat's permissions.
#include "vertex/engine_tools/skill_tools.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/tool_arguments.hpp"
#include "common/try.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "records/json_members.hpp"
#include "skills/procedure_plan.hpp"
#include "user_skills/skill_catalogue.hpp"
#include "user_skills/user_skill_store.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/events/turn_event_kind.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kNotDispatched = "NOT_DISPATCHED";

json not_dispatched(std::string_view error) { return json{{"error", error}, {"status", kNotDispatched}}; }

// Returns an owned copy, so the text does not depend on the lifetime of `value`. A missing or
// non-text member gives an empty string.
std::string text_member(const json& value, std::string_view key) {
  return std::string(records::text_or_empty(records::member(value, key)));
}

}  // namespace

// The storage check comes first because `*store.storage_root` is dereferenced right after it. A
// failed lookup passes the catalogue's own error text on to the model.
json run_skill_load_tool(const SkillStoreAccess& store, const json& args) {
  if (!store.storage_root) return not_dispatched(kSkillStorageUnavailable);
  auto skill = user_skills::skill_catalog_find(*store.storage_root, text_member(args, "name"));
  if (!skill) return not_dispatched(skill.error());
  return json{{"instructions", records::member(*skill, "instructions")},
              {"interpretation", kSkillGuidance},
              {"status", kSkillRead}};
}

// Both values come from the record being saved, so they go through `dialog_safe_value` before they
// are placed in the question the person has to judge.
std::string skill_save_question(const json& record) {
  return fmt::format(
      "El asistente quiere guardar la skill «{}» para reutilizarla en próximas conversaciones: {}. Sus instrucciones "
      "se ofrecerán al modelo como guía de trabajo, sin conceder permisos. ¿Guardarla?",
      dialog_texts::dialog_safe_value(text_member(record, "id")),
      dialog_texts::dialog_safe_value(text_member(record, "description")));
}

// The approval is handed to `user_skill_save` as a callback instead of being asked here, so the
// box shows the record the store passes to it, not the raw `args`. The callback holds `store` by
// reference and must not outlive this call.
json run_skill_save_tool(const EventChannel& on_event, const SkillStoreAccess& store, const json& args) {
  if (!store.storage_root) return not_dispatched(kSkillStorageUnavailable);
  // Stored instructions reach the model in later turns, so only the person can keep a skill.
  const user_skills::SkillSaveApproval ask_person = [&store](const json& record) -> std::expected<void, std::string> {
    // Anything other than an explicit yes becomes an error, which comes back through `saved` as
    // the refusal text.
    const auto answer = common::ask_native_confirmation(store.confirm, std::string(kSkillSaveQuestionTitle),
                                                        skill_save_question(record));
    if (answer != common::ConfirmAnswer::yes) return std::unexpected(std::string(kSkillSaveNotApproved));
    return {};
  };
  auto saved = user_skills::user_skill_save(*store.storage_root, args, store.clock, ask_person);
  if (!saved) return not_dispatched(saved.error());
  // The id is kept as the stored JSON value for the answer, while the narration below needs it as
  // plain text.
  const json id = records::member(*saved, "id");
  // A narration that cannot be delivered is dropped; the skill is stored either way.
  (void)on_event_channel_send(on_event, json{{"kind", turn_event_kind::kNarration},
                                             {"stage", fmt::format(fmt::runtime(kSkillSavedNarration),
                                                                   text_member(*saved, "id"))}});
  return json{{"id", id}, {"status", kSkillSaved}, {"version", records::member(*saved, "version")}};
}

// The mission must exist before the plan is built, so `ensure_turn_adaptive_mission` runs first
// and its error leaves the function at once. The later failures differ: they become a blocked
// step, using the fixed text for an unreadable request and the planner's own text for a refused
// plan.
ToolStepResult run_skill_procedure_tool(ToolStepContext& context, const json& args) {
  KAVRO_TRY(ensure_turn_adaptive_mission(context));
  auto request = agent::skill_request_from_json_value(args);
  if (!request) return blocked_step(agent::kSkillRequestInvalid);
  auto created = skills::builtin_procedure_plan(context.agent_runtime, context.conversation_id, request->skill,
                                                request->args.get());
  if (!created) return blocked_step(created.error());
  // From here the procedure has no path of its own: the created plan runs through the same
  // function as any other mission.
  return run_created_mission(context, *created);
}

}  // namespace kavro::vertex
