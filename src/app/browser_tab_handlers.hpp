#pragma once
// The four handlers every browser-panel tab gets: a navigation check, a title watcher, a
// download refusal and a new-window refusal. The page's own navigations (not its frames') and
// its title send "kavro-browser" to the tab's window.
#include "app/app_events.hpp"
#include "shell/seam/shell.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace kavro::app {

class AppHandle;

inline constexpr std::size_t kTabTitleScalars = 240;

struct BrowserTabHandlers {
  std::string tab_id;
  std::string window_label;  // where the tab's events go
  AppHandle* app = nullptr;
  // The browser address policy: true when the address may load.
  std::function<bool(std::string_view address)> address_allowed;

  // Each navigation of the page or of a frame in it: false blocks it silently.
  bool on_navigation(std::string_view address) const;
  // The page's address changes to one the check lets through: sends {id, url}.
  void on_started(std::string_view address) const;
  // Each title change: sends {id, title} with the title's first 240 Unicode scalar values.
  void on_title(std::string_view title) const;
  // Every download and every request for a new window is refused.
  static bool on_download() { return false; }
  static bool on_new_window() { return false; }
};

// The shell's child-view handlers that call these (the download and new-window refusals are
// the shell's own, for every child view).
shell::ChildViewHandlers child_view_handlers(BrowserTabHandlers handlers);

// The first `count` Unicode scalar values of UTF-8 `text` (an invalid byte counts as one value
// and is kept as U+FFFD).
std::string first_scalar_values(std::string_view text, std::size_t count);

}  // namespace kavro::app
