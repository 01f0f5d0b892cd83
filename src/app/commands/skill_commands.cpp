/*
 * Registers the commands for the user's own skills and for the built-in procedures. The user skill
 * bodies work on the storage root alone, while running a procedure needs the agent runtime from
 * the managed states. A run passes through a check for an active mission, then a plan, then one
 * advance, and the mission after that advance is the answer.
 */
#include "app/commands/skill_commands.hpp"

#include <nlohmann/json.hpp>

#include "agent/mission.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/blocking_jobs.hpp"
#include "app/setup_states.hpp"
#include "common/try.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/mission_advance.hpp"
#include "skills/procedure_catalogue.hpp"
#include "skills/procedure_plan.hpp"
#include "user_skills/skill_catalogue.hpp"
#include "user_skills/user_skill_store.hpp"

namespace kavro::app {
namespace {

// The built-in procedures: their catalogue, and a run planned and advanced once off the main
// thread, after the chat is found free of active missions.
void register_procedure_commands(SetupContext& context) {
  (void)set_answering<skills::ProcedureCatalogue>(
      context.bodies, "agent_skill_catalog",
      [](CommandContext&, const CommandArgs&) { return skills::procedure_catalogue(); });
  // The catalogue is already registered at this point, so procedures can be listed even when there
  // is no runtime to run them.
  auto runtime = context.states.get<flow_control::AgentRuntime>();
  if (!runtime) return;
  (void)set_answering<agent::Mission>(
      context.bodies, "agent_skill_run",
      [runtime](CommandContext& call, const CommandArgs& args) -> std::expected<agent::Mission, std::string> {
        const std::string chat = args.text("id");
        // Checked before the job is made, so a chat with an active mission is refused without
        // taking up a job.
        KAVRO_TRY(flow_control::mission_ensure_none_active(*runtime, chat));
        return run_job<agent::Mission>(
            call.runtime, kSkillJobFailed,
            [runtime, chat, skill = args.text("skill"),
             request = args.json("args")]() -> std::expected<agent::Mission, std::string> {
              // A failed plan returns here, and the advance below depends on the id that the plan
              // gives.
              auto planned = KAVRO_TRY(skills::builtin_procedure_plan(*runtime, chat, skill, request));
              return flow_control::mission_advance(*runtime, chat, planned.id);
            });
      });
}

}  // namespace

void register_skill_commands(SetupContext& context) {
  // Copied into a local so that each closure below holds its own path and does not refer to the
  // set-up context.
  const std::filesystem::path root = context.storage_root;
  (void)set_answering<std::vector<user_skills::ListedSkill>>(
      context.bodies, "skills_user_list",
      [root](CommandContext&, const CommandArgs&) { return user_skills::skills_user_list(root); });
  (void)context.bodies.set("skills_user_delete", [root](CommandContext&, const CommandArgs& args) -> CommandResult {
    KAVRO_TRY(user_skills::skills_user_delete(root, args.text("id")));
    // A deletion has nothing to report, so success is answered with JSON null.
    return nlohmann::json();
  });
  register_procedure_commands(context);
}

}  // namespace kavro::app
