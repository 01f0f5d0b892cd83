#pragma once
// The browser panel's and the chat windows' view of the desktop shell, backed by the GTK shell
// of the running application (none in the command host: every window request then fails).
#include "browser/panel_shell.hpp"

#include <filesystem>

namespace kavro::app {

class AppHandle;

class ShellPanel final : public browser::PanelShell {
 public:
  // `storage_root`: the private store's root, which holds the program windows' web-view data.
  ShellPanel(AppHandle* app, std::filesystem::path storage_root);

  void run_on_shell(std::function<void()> work) override;
  browser::WindowMetrics window_metrics(std::string_view window) override;
  bool has_view(const std::string& label) override;
  std::expected<void, std::string> set_view_visible(const std::string& label, bool visible) override;
  std::expected<void, std::string> place_view(const std::string& label, const browser::Bounds& area) override;
  std::expected<void, std::string> navigate_view(const std::string& label, const std::string& address) override;
  std::expected<void, std::string> view_action(const std::string& label, std::string_view action) override;
  std::expected<void, std::string> close_view(const std::string& label) override;
  std::expected<void, std::string> open_view(const NewView& view) override;
  std::expected<std::filesystem::path, std::string> local_data_folder() override;
  bool has_window(const std::string& label) override;
  std::optional<std::string> window_chat(const std::string& label) override;
  std::expected<void, std::string> focus_window(const std::string& label) override;
  std::expected<void, std::string> open_chat_window(const std::string& label, const std::string& chat_id) override;

 private:
  AppHandle* app_;
  std::filesystem::path storage_root_;
};

}  // namespace kavro::app
