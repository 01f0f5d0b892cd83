#include "app/run_states.hpp"

#include "app/commands/computer_flags.hpp"
#include "browser/browser_state.hpp"
#include "local/workspace.hpp"
#include "app/managed_states.hpp"

#include <memory>

namespace kavro::app {

void register_run_states(ManagedStates& states) {
  // In this order: "BrowserState" and "VoiceState" (added here by its owner), then the
  // authorised workspaces. None of them is read from disk.
  states.add("BrowserState", std::make_shared<browser::BrowserState>());
  states.add("LocalState", std::make_shared<local::LocalState>());
  states.add("ComputerUseFlags", std::make_shared<ComputerUseFlags>());
}

}  // namespace kavro::app
