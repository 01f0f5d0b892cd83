/*
 * Binds the schedule command and publishes a callback that tells whether background work is
 * pending. Both closures hold the same conversation state and cloud connection, so they look at
 * one store and one clock. The command additionally gets the supervisor task's status and a way to
 * change its registration.
 */
#include "app/commands/schedule_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/setup_states.hpp"
#include "app/supervisor.hpp"
#include "platform/supervisor_task/supervisor_task.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/schedule/background_work.hpp"
#include "vertex/schedule/schedule_command.hpp"
#include "vertex/voice/voice_state.hpp"

namespace kavro::app {

void register_schedule_commands(SetupContext& context, std::shared_ptr<vertex::CloudConnection> cloud) {
  auto state = context.states.get<vertex::VertexState>();
  // Without a conversation store neither the command nor "BackgroundWork" is registered.
  if (!state) return;
  auto voice = context.states.get<vertex::voice::VoiceState>();
  const platform::SupervisorHost host = platform::SupervisorHost::from_process();
  // One registration queue for the run: the task always ends in the state the latest change wanted.
  auto registration = std::make_shared<platform::SupervisorTaskRegistration>(host);

  (void)set_answering<vertex::schedule::ScheduleAnswer>(
      context.bodies, "vertex_schedule",
      [state, voice, cloud, host, registration](CommandContext&, const CommandArgs& args) {
        // Built anew for each call: `&host` points at the copy inside this closure, so the status
        // callback must not outlive it, while the sync callback owns a share of the registration
        // queue. The dictation pointer is null when there is no voice state.
        const vertex::schedule::ScheduleServices services{
            cloud->clock(), voice ? &voice->dictation_running : nullptr,
            [&host] { return platform::supervisor_task_status_to_json(platform::supervisor_task_status(host)); },
            [registration](bool wanted) { registration->sync_in_background(wanted); }};
        return vertex::schedule::vertex_schedule(*state, services, args.text("action"), args.text("id"),
                                                 args.json("request"));
      });

  // The callback is filled in before the object is added to the states, so whoever finds it there
  // can call it.
  auto work = std::make_shared<BackgroundWork>();
  work->pending = [state, cloud](bool yield) {
    return vertex::schedule::vertex_background_work_pending(*state, cloud->clock(), yield);
  };
  context.states.add<BackgroundWork>("BackgroundWork", std::move(work));
}

}  // namespace kavro::app
