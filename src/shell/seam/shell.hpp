#pragma once
// What the application reaches of the desktop's windows, with no window library: program
// windows that load the embedded interface, application events to their pages, and child web
// views over them for the browser panel. The shell implements it on GTK and WebKitGTK
// (shell/shell.hpp); a program without windows (the command host) has none.
//
// Every member function runs on the main thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::shell {

struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;         // false: shown without taking the focus
  bool keep_above = false;   // kept above the other windows
  bool file_drop = true;  // dropped files go to the page as paths
  bool dark_theme = false;
  // Keeps the window inside the monitor's work area less this margin (width, height).
  std::optional<std::pair<int, int>> overflow_margin;
  // Centred horizontally this many pixels from the top (the computer-use bar), else placed by
  // the system.
  std::optional<int> top_offset;
  // Scripts run at document start in the top frame, after the bridge (page globals).
  std::vector<std::string> start_scripts;
  // The web-view data folder shared by every program window (the first window sets it).
  std::filesystem::path data_folder;
  // The conversation a chat window is pinned to; empty for the other windows.
  std::string pinned_chat;
};

struct ChildViewHandlers {
  // Every navigation of the page or one of its frames, and every redirect: false blocks it.
  std::function<bool(const std::string& address)> navigation;  // false blocks the load
  // The page's address (its top frame's) becomes `address`: a load starts, is redirected or
  // moves within the document.
  std::function<void(const std::string& address)> started;
  std::function<void(const std::string& title)> title;
};

struct ChildArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Shell {
 public:
  Shell() = default;
  virtual ~Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // Un-minimises the window and gives it the focus.
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  // The conversation the window is pinned to (WindowSpec::pinned_chat); none without the window.
  virtual std::optional<std::string> pinned_chat(std::string_view label) const = 0;
  // Minimises the window; nothing when there is none.
  virtual void minimize_window(std::string_view label) = 0;
  // Takes the window off the screen (true) or puts it back where it was (false), and returns once
  // the display has done it; nothing when there is none.
  virtual void set_window_hidden(std::string_view label, bool hidden) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // The window's scale factor and logical inner size; none when the window does not exist.
  virtual std::optional<double> scale_factor(std::string_view label) const = 0;
  virtual std::optional<std::pair<int, int>> logical_inner_size(std::string_view label) const = 0;

  // Sends an application event to `window` (every window when empty), if its page listens.
  virtual void emit_event(std::string_view window, std::string_view event, const std::string& json_text) = 0;
  // Sends an application event to every window but `except` (to every window when empty), where
  // its page listens.
  void emit_event_to_others(std::string_view except, std::string_view event, const std::string& json_text);

  // Child web views over a program window (browser-panel tabs): their own web context and data
  // folder, no bridge, every download and new window refused.
  virtual std::expected<void, std::string> open_child_view(std::string_view window, const std::string& view_label,
                                                           const std::filesystem::path& data_folder,
                                                           ChildViewHandlers handlers) = 0;
  virtual std::expected<void, std::string> place_child_view(const std::string& view_label, ChildArea area) = 0;
  virtual std::expected<void, std::string> set_child_view_visible(const std::string& view_label, bool visible) = 0;
  virtual std::expected<void, std::string> navigate_child_view(const std::string& view_label,
                                                               const std::string& address) = 0;
  virtual std::expected<void, std::string> child_view_action(const std::string& view_label,
                                                             std::string_view action) = 0;
  virtual std::expected<void, std::string> close_child_view(const std::string& view_label) = 0;
  virtual bool has_child_view(const std::string& view_label) const = 0;
};

}  // namespace kavro::shell
