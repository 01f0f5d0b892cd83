/*
 * Binds the speech and dictation bodies to the state they share. One services record is filled at
 * registration and captured by the speak and dictate bodies; each call works on its own copy,
 * which adds the blocking pool of the runtime it runs on. Cancelling takes only the voice state,
 * an id and an index.
 */
#include "app/commands/voice_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/turn_event_channel.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/setup_states.hpp"
#include "common/try.hpp"
#include "common/wait_clock.hpp"
#include "vertex/connection/adc_token.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/voice/dictation.hpp"
#include "vertex/voice/narration.hpp"
#include "vertex/voice/voice_state.hpp"

namespace kavro::app {

void register_voice_commands(SetupContext& context, std::shared_ptr<vertex::CloudConnection> cloud) {
  auto voice = context.states.get<vertex::voice::VoiceState>();
  auto store = context.states.get<vertex::VertexState>();
  // Both states must be registered before this runs: if either is missing, no voice command gets a
  // body.
  if (!voice || !store) return;

  auto shared = std::make_shared<vertex::voice::VoiceServices>();
  shared->vertex = store;
  shared->cloud = cloud;
  // The token and the time are asked for when a call needs them, not stored here. The captured
  // pointer keeps the connection alive with the bodies and must not be null.
  shared->access_token = [cloud] { return vertex::adc_access_token(*cloud); };
  shared->now_ms = [cloud] { return cloud->now_ms(); };
  shared->wait_clock = std::make_shared<common::SteadyWaitClock>();
  // The services of one call: the shared ones, and the blocking pool of the runtime it runs on.
  const auto services_of = [shared](CommandContext& call) {
    // The copy keeps one call's runtime out of the record that other calls read.
    vertex::voice::VoiceServices services = *shared;
    // The runtime is captured as a plain pointer, so this function must not be used after the
    // runtime ends.
    services.post_blocking = [runtime = &call.runtime](std::function<void()> job) { runtime->post_blocking(std::move(job)); };
    return services;
  };

  (void)set_answering<vertex::voice::SpokenSegment>(context.bodies, "vertex_speak", [voice, services_of](
                                                                                       CommandContext& call,
                                                                                       const CommandArgs& args) {
    const vertex::EventChannel channel = turn_event_channel(args.channel("onEvent"));
    return vertex::voice::vertex_speak(services_of(call), *voice, args.text("id"), args.integer("index"),
                                       args.integer("offset"), channel);
  });
  (void)context.bodies.set("vertex_speech_cancel", [voice](CommandContext&, const CommandArgs& args) -> CommandResult {
    // An error leaves here as the command's answer; success answers JSON null.
    KAVRO_TRY(vertex::voice::vertex_speech_cancel(*voice, args.text("id"), args.integer("index")));
    return nlohmann::json();
  });
  (void)set_answering<vertex::voice::Dictation>(context.bodies, "vertex_dictate", [voice, services_of](
                                                                                     CommandContext& call,
                                                                                     const CommandArgs& args) {
    return vertex::voice::vertex_dictate(services_of(call), *voice, args.text("id"), args.text("audio"));
  });
}

}  // namespace kavro::app
