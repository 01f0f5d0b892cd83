#include "app/run_states.hpp"

#include "app/commands/computer_flags.hpp"
#include "browser/browser_state.hpp"
#include "chat_preview/preview_watches.hpp"
#include "local/workspace.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/voice/voice_state.hpp"
#include "app/managed_states.hpp"

#include <memory>

namespace kavro::app {

void register_run_states(ManagedStates& states) {
  // In this order: the browser panel's tabs, the narration and dictation state, then the
  // authorised workspaces. None of them is read from disk.
  states.add("BrowserState", std::make_shared<browser::BrowserState>());
  states.add("VoiceState", std::make_shared<vertex::voice::VoiceState>());
  states.add("LocalState", std::make_shared<local::LocalState>());
  states.add("ComputerUseFlags", std::make_shared<ComputerUseFlags>());
  states.add("GeneratedMediaState", std::make_shared<vertex::media_gen::GeneratedMediaState>());
  states.add("PreviewWatches", std::make_shared<chat_preview::PreviewWatches>());
}

void end_run_states(const ManagedStates& states) {
  if (auto computer = states.get<ComputerUseFlags>()) computer->end_runs();
}

}  // namespace kavro::app
