#pragma once
// The browser panel's commands: `browser_open` opens a tab or loads a new address into one,
// `browser_action` goes back, forward, reloads or closes it, `browser_layout` hides it or shows
// it at a new place. Each acts only on a tab of the conversation named in the call; a tab whose
// web view is gone (its window closed) no longer counts towards the twelve pages and is dropped
// by "close".
#include "browser/area_check.hpp"
#include "records/record.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <type_traits>

namespace kavro::browser {

struct BrowserState;
class PanelShell;

inline constexpr std::string_view kNoBridge = "NO_KAVRO_IPC";
inline constexpr std::string_view kSeparateProfile = "SEPARATE_FROM_MAIN_AND_SYSTEM_BROWSERS";
inline constexpr std::string_view kDownloadsDenied = "DENIED";

struct OpenRequest {
  std::string tab_id;
  std::string chat;
  std::string address;  // as typed
  Bounds area;
  std::string window;   // the calling window
};

// A tab opened or reused: its id, the address as received and the page's reach into the
// program (none); a new web view also tells its separate profile and that downloads are denied.
struct BrowserOpened {
  std::optional<std::string> downloads;
  std::string id;
  std::string permissions;
  std::optional<std::string> profile;
  std::string url;
};
const records::RecordTable& record_table(std::type_identity<BrowserOpened>);

// From a task: checks run here, the shell's work on its own thread.
std::expected<BrowserOpened, std::string> browser_open(BrowserState& state, PanelShell& shell,
                                                       const OpenRequest& request);

// On the shell's thread. Both answer null on success.
std::expected<void, std::string> browser_action(BrowserState& state, PanelShell& shell, std::string_view tab_id,
                                                std::string_view chat, std::string_view action);
std::expected<void, std::string> browser_layout(BrowserState& state, PanelShell& shell, std::string_view window,
                                                std::string_view tab_id, std::string_view chat, bool visible,
                                                const std::optional<Bounds>& area);

// The tab's label when it belongs to `chat`; "Pestaña inválida", "Navegador ocupado" or
// "Pestaña ajena a la conversación" otherwise.
std::expected<std::string, std::string> browser_tab_owned(BrowserState& state, std::string_view tab_id,
                                                          std::string_view chat);

}  // namespace kavro::browser
