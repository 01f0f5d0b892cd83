/*
 * Passes panel and chat-window requests to the desktop shell reached through the application
 * handle. Each call that needs the shell looks it up anew; without a handle or a shell, queries
 * give an empty or false result and operations fail with one shared text. These calls reach the
 * shell on the calling thread; run_on_shell is what hands work to the main thread, so callers can
 * group shell calls inside it.
 */
#include "app/shell_panel.hpp"

#include "app/app_handle.hpp"
#include "app/browser_tab_handlers.hpp"
#include "app/user_folders.hpp"
#include "app_manifest/app_manifest.hpp"
#include "browser/address_policy.hpp"
#include "browser/browser_ids.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "shell/seam/shell.hpp"

#include <cmath>
#include <future>

namespace kavro::app {
namespace {

constexpr std::string_view kNoShell = "no desktop shell";

shell::ChildArea child_area(const browser::Bounds& area) {
  return {static_cast<int>(std::lround(area.x)), static_cast<int>(std::lround(area.y)),
          static_cast<int>(std::lround(area.width)), static_cast<int>(std::lround(area.height))};
}

}  // namespace

ShellPanel::ShellPanel(AppHandle* app, std::filesystem::path storage_root)
    : app_(app), storage_root_(std::move(storage_root)) {}

// Blocks the caller until the work has run, so results the work writes to the caller's variables
// can be read afterwards.
void ShellPanel::run_on_shell(std::function<void()> work) {
  // Without an application there is no main thread to hand over to, so the work runs right here.
  if (app_ == nullptr) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // The captured references stay valid because this frame waits below until the work has returned.
  app_->run_on_main([&work, &done] {
    work();
    done.set_value();
  });
  finished.wait();
}

browser::WindowMetrics ShellPanel::window_metrics(std::string_view window) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return {};
  browser::WindowMetrics metrics;
  metrics.scale = desktop->scale_factor(window);
  // The physical size needs both readings: 800 by 600 at scale 1.5 gives 1200 by 900. With either
  // one missing, no physical size is filled in.
  if (auto size = desktop->logical_inner_size(window); size && metrics.scale) {
    metrics.inner_physical = std::make_pair(size->first * *metrics.scale, size->second * *metrics.scale);
  }
  return metrics;
}

bool ShellPanel::has_view(const std::string& label) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  return desktop != nullptr && desktop->has_child_view(label);
}

std::expected<void, std::string> ShellPanel::set_view_visible(const std::string& label, bool visible) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->set_child_view_visible(label, visible);
}

std::expected<void, std::string> ShellPanel::place_view(const std::string& label, const browser::Bounds& area) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->place_child_view(label, child_area(area));
}

std::expected<void, std::string> ShellPanel::navigate_view(const std::string& label, const std::string& address) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->navigate_child_view(label, address);
}

std::expected<void, std::string> ShellPanel::view_action(const std::string& label, std::string_view action) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->child_view_action(label, action);
}

std::expected<void, std::string> ShellPanel::close_view(const std::string& label) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->close_child_view(label);
}

std::expected<void, std::string> ShellPanel::open_view(const NewView& view) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  BrowserTabHandlers handlers{view.tab_id, view.window, app_, browser::browser_url_allowed};
  // A failure here returns before the clean-up below, which is meant for a view that was added.
  KAVRO_TRY(desktop->open_child_view(view.window, view.label, view.profile, child_view_handlers(handlers)));
  // A new view is placed and shown at once; what fails after it was added closes it again.
  auto shown = desktop->place_child_view(view.label, child_area(view.area));
  // Each step runs only if the last one succeeded, so `shown` keeps the first error. Showing comes
  // last, once the view has its place and address.
  if (shown) shown = desktop->navigate_child_view(view.label, view.address);
  if (shown) shown = desktop->set_child_view_visible(view.label, true);
  // The result of closing is dropped so that the caller gets the error that stopped the opening.
  if (!shown) (void)desktop->close_child_view(view.label);
  return shown;
}

// Needs no shell: joins the user's local data folder with the manifest's identifier, and returns
// the error of whichever lookup fails first.
std::expected<std::filesystem::path, std::string> ShellPanel::local_data_folder() {
  auto manifest = KAVRO_TRY(app_manifest::load_app_manifest());
  auto local = KAVRO_TRY(app::local_app_data_folder());
  return local / manifest.identifier;
}

bool ShellPanel::has_window(const std::string& label) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  return desktop != nullptr && desktop->has_window(label);
}

std::optional<std::string> ShellPanel::window_chat(const std::string& label) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return std::nullopt;
  return desktop->pinned_chat(label);
}

std::expected<void, std::string> ShellPanel::focus_window(const std::string& label) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  return desktop->focus_window(label);
}

std::expected<void, std::string> ShellPanel::open_chat_window(const std::string& label, const std::string& chat_id) {
  shell::Shell* desktop = app_ != nullptr ? app_->shell() : nullptr;
  if (desktop == nullptr) return common::fail(kNoShell);
  shell::WindowSpec spec;
  spec.label = label;
  spec.page = "index.html";
  spec.title = "KAVRO";
  spec.width = 1120;
  spec.height = 780;
  spec.min_width = 520;
  spec.min_height = 540;
  spec.data_folder = storage_root_ / "EBWebView-R8";
  // The same chat id goes into the start script and the window's pinned chat, which window_chat
  // later asks the shell for.
  spec.start_scripts = {browser::chat_start_script(chat_id)};
  spec.pinned_chat = chat_id;
  return desktop->create_window(spec);
}

}  // namespace kavro::app
