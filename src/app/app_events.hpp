#pragma once
// The application events the back-end sends to the windows' pages, which listen for them by
// these names (the computer-use run's "kavro-computer" is its own area's: computer/run_state.hpp, and
// a watched file's "kavro-file-changed" the preview's: chat_preview/preview_watches.hpp).
#include <string_view>

namespace kavro::app {

// A browser-panel tab's page went to another address or changed its title; to the tab's window.
inline constexpr std::string_view kBrowserEvent = "kavro-browser";
// The conversation store was saved with a change, {"revision": the save's number}; to every
// window but the one whose command answered it with the store, and each reads the store again.
inline constexpr std::string_view kStoreEvent = "kavro-store";

}  // namespace kavro::app
