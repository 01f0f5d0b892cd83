#pragma once
// The voice commands at set-up: vertex_speak, vertex_speech_cancel and vertex_dictate over the
// conversation store, the cloud connection and the managed VoiceState.
#include <memory>

namespace kavro::vertex {
class CloudConnection;
}  // namespace kavro::vertex

namespace kavro::app {

struct SetupContext;

// Registers the bodies; without a VoiceState among the managed states they stay unbuilt.
void register_voice_commands(SetupContext& context, std::shared_ptr<vertex::CloudConnection> cloud);

}  // namespace kavro::app
