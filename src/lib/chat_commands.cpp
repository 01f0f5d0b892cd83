/*
 * Binds the chat commands to the conversation store, the cloud connection and the agent runtime.
 * Registration builds one shared ChatTurnServices, and each turn command copies it through
 * turn_services to add the blocking pool of the runtime its call runs on. The agent runtime must
 * already be among the managed states; without it only the two status reads are registered. The
 * shared services also carry the callback that starts a background refresh of the memory map.
 */
#include "lib/chat_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/wait_clock.hpp"
#include "flow_control/agent_runtime.hpp"
#include "gateway/vertex/connection/adc_token.hpp"
#include "gateway/vertex/generation/plain_generation.hpp"
#include "gateway/vertex/pipeline/chat_commands.hpp"
#include "gateway/vertex/pipeline/status_commands.hpp"
#include "lib/command_bodies.hpp"
#include "lib/managed_states.hpp"
#include "lib/setup_states.hpp"
#include "lib/task_runtime.hpp"
#include "lib/turn_event_channel.hpp"

namespace kavro::app {
namespace {

using vertex::pipeline::ChatTurnServices;

// The services of the turns of one call: the shared states, and the blocking pool of the
// runtime the call runs on.
ChatTurnServices turn_services(const ChatTurnServices& shared, TaskRuntime& runtime) {
  // Works on a copy, so calls running at the same time do not overwrite each other's
  // post_blocking. The lambda keeps a reference to the runtime, which must outlive any use of
  // these services.
  ChatTurnServices services = shared;
  services.post_blocking = [&runtime](std::function<void()> job) { runtime.post_blocking(std::move(job)); };
  return services;
}

}  // namespace

void register_chat_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state,
                            std::shared_ptr<vertex::CloudConnection> cloud,
                            std::shared_ptr<memory_map::MemoryMapState> memory) {
  (void)context.bodies.set("vertex_context", [state](CommandContext&, const CommandArgs& args) -> CommandResult {
    return vertex::pipeline::vertex_context(*state, args.text("id"));
  });
  (void)context.bodies.set("vertex_running", [state](CommandContext&, const CommandArgs&) -> CommandResult {
    return vertex::pipeline::vertex_running(*state);
  });

  // Looked up once, at registration: a runtime added to the managed states later would not bring
  // the turn commands into being.
  auto agent = context.states.get<flow_control::AgentRuntime>();
  if (!agent) return;  // without the agent journal no turn can run; the turn commands stay unbuilt

  // Shared ownership keeps the services alive after this function returns, since the registered
  // bodies capture the pointer.
  auto shared = std::make_shared<ChatTurnServices>();
  shared->vertex = state;
  shared->agent = agent;
  shared->cloud = cloud;
  shared->access_token = [cloud] { return vertex::adc_access_token(*cloud); };
  shared->now_ms = [cloud] { return cloud->now_ms(); };
  // A plain pointer, so the set-up runtime must outlive the registered bodies and any refresh they
  // start. The storage root is copied into the callback instead, which leaves nothing in it that
  // refers to the context.
  TaskRuntime* runtime = &context.runtime;
  shared->refresh_memory_map = [memory, cloud, runtime, root = context.storage_root](const vertex::Data& snapshot) {
    // One clock reading serves both the due check and the start of the refresh, so the two judge
    // the same instant. When no refresh is due the callback returns before a model is built.
    const std::uint64_t now = cloud->now_ms();
    if (!memory_map::memory_map_refresh_due(*memory, now)) return;
    memory_map::MemoryMapModel model;
    model.fetch_token = [cloud] { return std::optional(vertex::adc_access_token(*cloud)); };
    model.generate = [cloud](const std::string& token, const std::string& prompt) {
      // The clock is local to one generation, so no wait state is carried from one refresh to the
      // next.
      common::SteadyWaitClock clock;
      return vertex::stream_generate_plain(*cloud, token, prompt, clock);
    };
    // The last argument lets the refresh post its jobs to the blocking pool, which is why the
    // model's functions call the cloud directly instead of through run_blocking.
    memory_map::memory_map_refresh_start(memory, snapshot, root, std::move(model), now,
                                         [runtime](std::function<void()> job) { runtime->post_blocking(std::move(job)); });
  };
  // The voice side of the chat commands, shared by every send of the run.
  auto voice = std::make_shared<vertex::pipeline::ChatVoiceState>();

  // The turn commands need the narration and attachment states of their table row only once
  // those owners are built; until then they run without them.
  (void)context.bodies.set(
      "vertex_send",
      [shared, voice](CommandContext& call, const CommandArgs& args) -> CommandResult {
        ChatTurnServices services = turn_services(*shared, call.runtime);
        return vertex::pipeline::vertex_send(services, *voice,
                                             {args.text("id"), args.text("message"),
                                              turn_event_channel(args.channel("onEvent")),
                                              args.optional_boolean("research"), args.optional_text("dictation")});
      },
      false);
  (void)context.bodies.set(
      "vertex_resume",
      [shared](CommandContext& call, const CommandArgs& args) -> CommandResult {
        ChatTurnServices services = turn_services(*shared, call.runtime);
        return vertex::pipeline::vertex_resume(services, args.text("id"), turn_event_channel(args.channel("onEvent")));
      },
      false);
  (void)context.bodies.set(
      "vertex_answer",
      [shared](CommandContext& call, const CommandArgs& args) -> CommandResult {
        ChatTurnServices services = turn_services(*shared, call.runtime);
        return vertex::pipeline::vertex_answer(services, args.text("id"), args.integer("index"), args.text("answer"),
                                               turn_event_channel(args.channel("onEvent")));
      },
      false);
}

}  // namespace kavro::app
