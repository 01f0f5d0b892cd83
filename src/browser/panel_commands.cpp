/*
 * Opens, drives and places the panel's tabs. Opening resolves the address first, then moves to the
 * shell's thread, where the area, the tab limit and the owner are checked before a view is reused
 * or created. Actions and layout first ask browser_tab_owned for the label, so a tab is reached
 * only through the conversation recorded for it. The tab map is locked in short stretches and
 * released before views are shown, navigated, created or closed.
 */
#include "browser/panel_commands.hpp"

#include "browser/address_policy.hpp"
#include "browser/browser_ids.hpp"
#include "browser/browser_state.hpp"
#include "browser/browser_texts.hpp"
#include "browser/panel_shell.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/record_table.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <system_error>
#include <vector>

namespace kavro::browser {
namespace {

// Shows a web view at `area`: place, then show.
std::expected<void, std::string> show_at(PanelShell& shell, const std::string& label, const Bounds& area) {
  if (!shell.place_view(label, area)) return common::fail(kAreaInvalid);
  if (!shell.set_view_visible(label, true)) return common::fail(kViewUnavailable);
  return {};
}

// Creates the web views' data folder under the local data folder and returns its path. A folder
// that already exists is no error, so each new tab can call this.
std::expected<std::filesystem::path, std::string> prepare_profile(PanelShell& shell) {
  auto local = shell.local_data_folder();
  if (!local) return common::fail(kNoProfile);
  const std::filesystem::path profile = *local / "private-r8" / "browser-r8";
  std::error_code error;
  std::filesystem::create_directories(profile, error);
  if (error) return common::fail(kProfileFailed);
  // Replaces the folder's mode with read, write and search for the owner alone; it also resets a
  // folder left from an earlier run.
  std::filesystem::permissions(profile, std::filesystem::perms::owner_all, error);
  if (error) return common::fail(kProfileFailed);
  return profile;
}

// Steps on the shell's thread, once the address is known to be one the panel may show.
std::expected<BrowserOpened, std::string> open_tab_on_shell(BrowserState& state, PanelShell& shell,
                                                           const OpenRequest& request, const std::string& address) {
  auto area = KAVRO_TRY(browser_area_check(shell.window_metrics(request.window), request.area));
  auto label = KAVRO_TRY(browser_tab_label(request.tab_id));

  // The labels are copied out so that the views can be hidden after the lock is released.
  std::vector<std::string> open_tabs;
  {
    auto tabs = state.tabs.lock();
    if (tabs.poisoned()) return common::fail(kBusy);
    // A tab whose web view is gone (its window was closed) holds no page any more.
    std::erase_if(*tabs, [&](const auto& entry) { return !shell.has_view(entry.first); });
    // Counted after the entries without a view are dropped. With twelve tabs open, a thirteenth
    // label is refused, but one already among the twelve passes because it adds no entry.
    if (tabs->size() >= kMaxTabs && !tabs->contains(label)) return common::fail(kTabLimit);
    if (auto found = tabs->find(label); found != tabs->end() && found->second != request.chat) {
      return common::fail(kOtherChatsTab);
    }
    for (const auto& [tab, chat] : *tabs) open_tabs.push_back(tab);
  }
  // Hides every open tab, the requested one included if it is open; show_at brings that one back.
  // A failure to hide is ignored and does not stop the opening.
  for (const std::string& tab : open_tabs) (void)shell.set_view_visible(tab, false);

  // The reply carries the address as typed, while the view loads the resolved one. profile and
  // downloads stay unset here, so a reused tab's reply leaves them out.
  BrowserOpened reply{.id = request.tab_id, .permissions = std::string(kNoBridge), .url = request.address};
  if (shell.has_view(label)) {
    if (!shell.navigate_view(label, address)) return common::fail(kNavigateFailed);
    KAVRO_TRY(show_at(shell, label, area));
    return reply;
  }

  auto profile = KAVRO_TRY(prepare_profile(shell));
  const PanelShell::NewView view{request.window, label, request.tab_id, address, profile, area};
  if (auto opened = shell.open_view(view); !opened) {
    return std::unexpected(fmt::format(fmt::runtime(kOpenViewFailed), opened.error()));
  }
  {
    // The owner is recorded only once the view exists, so a failed open leaves no entry that would
    // count towards the limit.
    auto tabs = state.tabs.lock();
    if (tabs.poisoned()) return common::fail(kBusy);
    (*tabs)[label] = request.chat;
  }
  reply.profile = std::string(kSeparateProfile);
  reply.downloads = std::string(kDownloadsDenied);
  return reply;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<BrowserOpened>) {
  using namespace records;
  static const RecordTable table("BrowserOpened", refuse_undeclared, {
      omitted_when_absent<&BrowserOpened::downloads>("downloads"),
      required<&BrowserOpened::id>("id"),
      required<&BrowserOpened::permissions>("permissions"),
      omitted_when_absent<&BrowserOpened::profile>("profile"),
      required<&BrowserOpened::url>("url"),
  });
  return table;
}

std::expected<BrowserOpened, std::string> browser_open(BrowserState& state, PanelShell& shell,
                                                       const OpenRequest& request) {
  if (!is_browser_id(request.chat)) return common::fail(kInvalidChat);
  auto address = KAVRO_TRY(browser_address_resolve(request.address));
  // Stands as the answer unless the shell's work replaces it. Capturing by reference holds because
  // run_on_shell returns only after the work has run.
  std::expected<BrowserOpened, std::string> result = common::fail(kViewUnavailable);
  shell.run_on_shell([&] { result = open_tab_on_shell(state, shell, request, address); });
  return result;
}

std::expected<std::string, std::string> browser_tab_owned(BrowserState& state, std::string_view tab_id,
                                                          std::string_view chat) {
  auto label = KAVRO_TRY(browser_tab_label(tab_id));
  auto tabs = state.tabs.lock();
  if (tabs.poisoned()) return common::fail(kBusy);
  auto found = tabs->find(label);
  // An unknown tab and another conversation's tab get the same answer, so the caller cannot tell
  // them apart.
  if (found == tabs->end() || found->second != chat) return common::fail(kNotThisChatsTab);
  return label;
}

std::expected<void, std::string> browser_action(BrowserState& state, PanelShell& shell, std::string_view tab_id,
                                                std::string_view chat, std::string_view action) {
  auto label = KAVRO_TRY(browser_tab_owned(state, tab_id, chat));
  const bool close = action == "close";
  // A missing view ends every action but "close", which must still be able to remove the entry.
  const bool view_gone = !shell.has_view(label);
  if (view_gone && !close) return common::fail(kTabClosed);
  if (action == "back" || action == "forward" || action == "reload") {
    if (!shell.view_action(label, action)) {
      return common::fail(action == "back" ? kBackFailed : action == "forward" ? kForwardFailed : kReloadFailed);
    }
    return {};
  }
  if (!close) return common::fail(kActionRefused);
  // A tab whose web view is already gone is closed by dropping its entry.
  if (!view_gone && !shell.close_view(label)) return common::fail(kCloseFailed);
  // browser_tab_owned released its lock on returning, so locking again here does not block on it.
  // The entry goes only after the view has closed: a failed close keeps the tab owned, and it can
  // be tried again.
  auto tabs = state.tabs.lock();
  if (tabs.poisoned()) return common::fail(kBusy);
  tabs->erase(label);
  return {};
}

std::expected<void, std::string> browser_layout(BrowserState& state, PanelShell& shell, std::string_view window,
                                                std::string_view tab_id, std::string_view chat, bool visible,
                                                const std::optional<Bounds>& area) {
  auto label = KAVRO_TRY(browser_tab_owned(state, tab_id, chat));
  if (!shell.has_view(label)) return common::fail(kTabClosed);
  // Hiding needs no area, so it is settled before the area is required.
  if (!visible) {
    if (!shell.set_view_visible(label, false)) return common::fail(kHideFailed);
    return {};
  }
  if (!area) return common::fail(kAreaRequired);
  // The area is checked against the window's present metrics on each call, since its size or scale
  // may have changed since the tab was opened.
  auto checked = KAVRO_TRY(browser_area_check(shell.window_metrics(window), *area));
  return show_at(shell, label, checked);
}

}  // namespace kavro::browser
