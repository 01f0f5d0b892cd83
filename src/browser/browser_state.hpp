#pragma once
// The browser panel's managed state: its open tabs, by web-view label, each with the
// conversation that owns it. The web views themselves are the shell's, found by label; nothing
// here is written to disk.
#include "common/guarded.hpp"

#include <string>
#include <unordered_map>

namespace kavro::browser {

inline constexpr std::size_t kMaxTabs = 12;

struct BrowserState {
  // Tab label → owning conversation id. Held only for the checks and changes of the map, never
  // while a web view is created, navigated or shown; no other lock is taken while it is held.
  common::Guarded<std::unordered_map<std::string, std::string>> tabs;
};

}  // namespace kavro::browser
