#pragma once
// The governance state in the application: its loader in the set-up step, and the bodies of
// the gateway commands over it (`gateway_cancel`, `gateway_memory`, `gateway_policy`).
#include "lib/setup_states.hpp"

namespace kavro::app {

// Loads the governance state from the storage root with the registered wall clock (the
// system's when none is), registers it as "GatewayState" with the bodies of its commands.
// Fails, stopping the start, when the built-in catalogue does not parse.
StateLoader gateway_state_loader();

}  // namespace kavro::app
