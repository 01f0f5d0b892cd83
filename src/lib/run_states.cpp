#include "lib/run_states.hpp"

#include "lib/computer_flags.hpp"
#include "lib/managed_states.hpp"

#include <memory>

namespace kavro::app {

void register_run_states(ManagedStates& states) {
  // "BrowserState", "VoiceState" and "LocalState" are added here, in this order, by their owners.
  states.add("ComputerUseFlags", std::make_shared<ComputerUseFlags>());
}

}  // namespace kavro::app
