#pragma once
// The governance state in the application: its loader in the set-up step, and the bodies of
// the gateway commands over it (`gateway_cancel`, `gateway_memory`, `gateway_policy`,
// `gateway_connect`, `gateway_disconnect`, `gateway_generate`,
// `gateway_snapshot`) and the Groq activation of the start.
#include "app/setup_states.hpp"

namespace kavro::app {

// Loads the governance state from the storage root with the registered wall clock (the
// system's when none is), registers it as "GatewayState" with the bodies of its commands.
// Fails, stopping the start, when the built-in catalogue does not parse.
StateLoader gateway_state_loader();

// Starts the Groq activation as a task of its own: the connection of groq in mode "store"
// with Spanish dialogs, then a box that tells the outcome. Nothing when the state is missing.
void start_groq_activation(SetupContext& context);

}  // namespace kavro::app
