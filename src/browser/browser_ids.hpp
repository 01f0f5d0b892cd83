#pragma once
// The ids of the panel and the chat windows, and the labels built from them: a tab's web view
// "browser-r8-{tab id}", a chat's window "chat-{first 48 letters, digits and dashes}".
#include <expected>
#include <string>
#include <string_view>

namespace kavro::browser {

inline constexpr std::string_view kTabLabelPrefix = "browser-r8-";
inline constexpr std::string_view kChatLabelPrefix = "chat-";
inline constexpr std::size_t kChatLabelKept = 48;

// A tab or conversation id: 1 to 100 ASCII letters, digits, "-", "." or "_".
bool is_browser_id(std::string_view id);

// An id that a label is built from: the id rule, and neither "." nor "..".
bool is_label_id(std::string_view id);

// The web-view label of a tab, or "Pestaña inválida".
std::expected<std::string, std::string> browser_tab_label(std::string_view tab_id);

// "chat-" and the first 48 ASCII letters, digits and dashes of a conversation id.
std::string chat_window_label(std::string_view chat_id);

// The label of a chat whose own label is held by a window pinned to another conversation: that
// label, "-" and the first 8 hex digits of the id's SHA-256.
std::string chat_window_label_beside(std::string_view chat_id);

// The start script of a chat window: "window.__KAVRO_CHAT__={the whole id as a JSON string};".
std::string chat_start_script(std::string_view chat_id);

}  // namespace kavro::browser
