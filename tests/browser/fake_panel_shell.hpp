/*
 * Keeps the desktop's state in public maps that a test reads and edits directly, and carries out
 * work at once on the calling thread. A command's calls change the maps, or return an error and
 * leave them alone when the matching word is in the shared failure set. Erasing an entry from a
 * map plays the part of a window or view that has gone away without the commands being told.
 */
#pragma once
// A desktop shell for the panel's and the chat windows' flows: windows with their metrics, child
// views with their place, visibility and address, chat windows with their pinned ids, and
// failures that a test switches on.
#include "browser/panel_shell.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kavro::browser {

struct FakePanelShell final : PanelShell {
  struct View {
    std::string window;
    std::string address;
    Bounds area;
    bool visible = false;
    std::filesystem::path profile;
  };
  // The area tests build on these numbers: scale 1 and 1280 by 800.
  std::map<std::string, WindowMetrics> windows{{"main", {1.0, std::make_pair(1280.0, 800.0)}}};
  std::map<std::string, View> views;
  std::vector<std::string> actions;  // "back browser-r8-t1", …
  std::map<std::string, std::string> chat_windows;  // label → pinned id
  std::vector<std::string> focused;
  std::filesystem::path local;
  std::set<std::string> failing;  // "navigate", "place", "show", "open", "action", "close", "focus", "window"
  int shell_runs = 0;

  // The work has finished when this returns. The counter shows how often the commands handed work
  // to the shell.
  void run_on_shell(std::function<void()> work) override {
    ++shell_runs;
    work();
  }
  WindowMetrics window_metrics(std::string_view window) override {
    auto found = windows.find(std::string(window));
    // An unknown window gets default metrics and no error; the panel commands answer that case
    // with "Escala no disponible".
    return found == windows.end() ? WindowMetrics{} : found->second;
  }
  bool has_view(const std::string& label) override { return views.contains(label); }
  std::expected<void, std::string> set_view_visible(const std::string& label, bool visible) override {
    // Showing and hiding fail by separate words, "show" and "hide", so a test can break one
    // direction and keep the other working.
    if (!views.contains(label) || (visible && failing.contains("show")) || (!visible && failing.contains("hide"))) {
      return std::unexpected(std::string("refused"));
    }
    views[label].visible = visible;
    return {};
  }
  std::expected<void, std::string> place_view(const std::string& label, const Bounds& area) override {
    if (!views.contains(label) || failing.contains("place")) return std::unexpected(std::string("refused"));
    views[label].area = area;
    return {};
  }
  std::expected<void, std::string> navigate_view(const std::string& label, const std::string& address) override {
    if (!views.contains(label) || failing.contains("navigate")) return std::unexpected(std::string("refused"));
    views[label].address = address;
    return {};
  }
  std::expected<void, std::string> view_action(const std::string& label, std::string_view action) override {
    if (failing.contains("action")) return std::unexpected(std::string("refused"));
    // Recorded without checking that the view exists, so the list shows exactly what the commands
    // asked for.
    actions.push_back(std::string(action) + " " + label);
    return {};
  }
  std::expected<void, std::string> close_view(const std::string& label) override {
    if (failing.contains("close")) return std::unexpected(std::string("refused"));
    // Closing a label that has no view succeeds and changes nothing.
    views.erase(label);
    return {};
  }
  std::expected<void, std::string> open_view(const NewView& view) override {
    if (failing.contains("open")) return std::unexpected(std::string("web view refused"));
    // A new view starts visible, and it replaces any earlier one with the same label.
    views[view.label] = View{view.window, view.address, view.area, true, view.profile};
    return {};
  }
  std::expected<std::filesystem::path, std::string> local_data_folder() override {
    // Empty by default, so a test that opens tabs must set the folder first.
    if (local.empty()) return std::unexpected(std::string("unknown"));
    return local;
  }
  bool has_window(const std::string& label) override { return chat_windows.contains(label); }
  std::optional<std::string> window_chat(const std::string& label) override {
    auto found = chat_windows.find(label);
    if (found == chat_windows.end()) return std::nullopt;
    // The pinned id tells apart two conversations whose labels agree.
    return found->second;
  }
  std::expected<void, std::string> focus_window(const std::string& label) override {
    if (failing.contains("focus")) return std::unexpected(std::string("refused"));
    focused.push_back(label);
    return {};
  }
  std::expected<void, std::string> open_chat_window(const std::string& label, const std::string& chat_id) override {
    if (failing.contains("window")) return std::unexpected(std::string("no display"));
    chat_windows[label] = chat_id;
    return {};
  }
};

}  // namespace kavro::browser
