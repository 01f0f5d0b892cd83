#pragma once
// The scheduled chats at set-up: the body of vertex_schedule, which keeps the supervisor's task
// registered while some background entry is READY, and the store's answer to the background
// supervisor ("BackgroundWork").
#include <memory>

namespace kavro::vertex {
class CloudConnection;
}

namespace kavro::app {

struct SetupContext;

// Needs the conversation store already registered ("VertexState"); the dictation flag is read
// from "VoiceState" when there is one.
void register_schedule_commands(SetupContext& context, std::shared_ptr<vertex::CloudConnection> cloud);

}  // namespace kavro::app
