#pragma once
// What the panel and the chat windows need of the desktop shell: windows and their metrics, the
// panel's child web views by label, chat windows by label. The application backs it with the
// GTK shell; every member but `run_on_shell` is called on the shell's thread only.
#include "browser/area_check.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::browser {

class PanelShell {
 public:
  virtual ~PanelShell() = default;

  // Runs `work` on the shell's thread and returns once it has run. Called from a task.
  virtual void run_on_shell(std::function<void()> work) = 0;

  virtual WindowMetrics window_metrics(std::string_view window) = 0;

  // The panel's web views.
  virtual bool has_view(const std::string& label) = 0;
  virtual std::expected<void, std::string> set_view_visible(const std::string& label, bool visible) = 0;
  virtual std::expected<void, std::string> place_view(const std::string& label, const Bounds& area) = 0;
  virtual std::expected<void, std::string> navigate_view(const std::string& label, const std::string& address) = 0;
  // "back", "forward" or "reload".
  virtual std::expected<void, std::string> view_action(const std::string& label, std::string_view action) = 0;
  virtual std::expected<void, std::string> close_view(const std::string& label) = 0;

  // A new web view over `window` at `area`, loading `address`, with `profile` as its data folder
  // and the panel's handlers (navigation guard and title events for `tab_id` to `window`, no new
  // windows, no downloads).
  struct NewView {
    std::string window;
    std::string label;
    std::string tab_id;
    std::string address;
    std::filesystem::path profile;
    Bounds area;
  };
  virtual std::expected<void, std::string> open_view(const NewView& view) = 0;

  // The application's local data folder (the local application-data folder joined with the
  // application identifier).
  virtual std::expected<std::filesystem::path, std::string> local_data_folder() = 0;

  // Chat windows.
  virtual bool has_window(const std::string& label) = 0;
  // The conversation a chat window was opened for; none for other windows.
  virtual std::optional<std::string> window_chat(const std::string& label) = 0;
  // Un-minimises the window and gives it the focus.
  virtual std::expected<void, std::string> focus_window(const std::string& label) = 0;
  // A chat window labelled `label` showing the interface, with `chat_id`'s start script.
  virtual std::expected<void, std::string> open_chat_window(const std::string& label, const std::string& chat_id) = 0;
};

}  // namespace kavro::browser
