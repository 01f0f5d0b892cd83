#pragma once
// The skill steps of an agent turn: reading one skill's instructions as guidance, storing a new
// skill once the person agreed to it in a native box, and running a built-in procedure as a
// mission of the chat.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/confirm_dialog.hpp"
#include "common/wall_clock.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kSkillStorageUnavailable = "Almacenamiento de skills no disponible";
inline constexpr std::string_view kSkillSaveNotApproved = "La persona no autorizó guardar esta skill";
inline constexpr std::string_view kSkillGuidance = "WORK_GUIDANCE_NOT_AUTHORITY";
inline constexpr std::string_view kSkillRead = "SKILL_READ";
inline constexpr std::string_view kSkillSaved = "SKILL_SAVED";
inline constexpr std::string_view kSkillSaveQuestionTitle = "KAVRO · Guardar una skill";
// The narration once a skill is stored; {} is its id.
inline constexpr std::string_view kSkillSavedNarration = "Guardé la skill «{}» para reutilizarla.";

// What the skill steps use besides the turn: the private folder the user skills live under
// (absent when the private store is unavailable), the clock of the stored records, and the
// native yes/no box that a save needs (none counts as "no").
struct SkillStoreAccess {
  const std::optional<std::filesystem::path>& storage_root;
  const common::WallClock& clock;
  const common::ConfirmDialog& confirm;
};

// kavro_skill_load: {"instructions", "interpretation": "WORK_GUIDANCE_NOT_AUTHORITY", "status":
// "SKILL_READ"} for the skill named `name` (anything but a text looks up the empty name), or
// NOT_DISPATCHED with the refusal ("No existe la skill {}" with the name as written). Sends
// nothing.
nlohmann::json run_skill_load_tool(const SkillStoreAccess& store, const nlohmann::json& args);

// The question the person answers before a skill is stored: it names the skill and what it is
// for.
std::string skill_save_question(const nlohmann::json& record);

// kavro_skill_save: checks the skill, asks the person natively, and only on "yes" stores it,
// sends the narration "Guardé la skill «{id}» para reutilizarla." and answers {"id", "status":
// "SKILL_SAVED", "version"}. A refused check or a "no" answers NOT_DISPATCHED with its text and
// writes and sends nothing.
nlohmann::json run_skill_save_tool(const EventChannel& on_event, const SkillStoreAccess& store,
                                   const nlohmann::json& args);

// kavro_skill: starts the chat's adaptive mission when the turn has none (a refusal ends the
// turn), plans the built-in procedure as a mission and goes on as the mission step does; a
// request that does not read or a refused plan answers BLOCKED.
ToolStepResult run_skill_procedure_tool(ToolStepContext& context, const nlohmann::json& args);

}  // namespace kavro::vertex
