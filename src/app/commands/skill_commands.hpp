#pragma once
// Skills and procedures at set-up: skills_user_list and skills_user_delete over the private
// folder's "skills-user", agent_skill_catalog, and agent_skill_run once the agent runtime is
// registered.
namespace kavro::app {

struct SetupContext;

void register_skill_commands(SetupContext& context);

}  // namespace kavro::app
