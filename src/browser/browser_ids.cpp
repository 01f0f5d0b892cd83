/*
 * Checks ids and derives from them the window and web-view labels and a chat window's start
 * script.
 */
#include "browser/browser_ids.hpp"

#include "browser/browser_texts.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/identifier.hpp"

#include <nlohmann/json.hpp>

namespace kavro::browser {

bool is_browser_id(std::string_view id) { return common::is_safe_identifier(id); }

bool is_label_id(std::string_view id) { return is_browser_id(id) && id != "." && id != ".."; }

std::expected<std::string, std::string> browser_tab_label(std::string_view tab_id) {
  if (!is_label_id(tab_id)) return common::fail(kInvalidTab);
  return std::string(kTabLabelPrefix) + std::string(tab_id);
}

std::string chat_window_label(std::string_view chat_id) {
  std::string label(kChatLabelPrefix);
  // Counts only the characters kept, so skipped ones do not use up the 48.
  std::size_t kept = 0;
  for (const char c : chat_id) {
    if (kept == kChatLabelKept) break;
    // Dots and underscores are dropped: "a.b_c" and "abc" both give "chat-abc".
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) continue;
    label += c;
    ++kept;
  }
  return label;
}

std::string chat_window_label_beside(std::string_view chat_id) {
  // The hash covers the whole id, so ids that share the shortened label still get different
  // endings.
  return chat_window_label(chat_id) + "-" + common::sha256_hex(chat_id).substr(0, 8);
}

std::string chat_start_script(std::string_view chat_id) {
  // dump adds the quotes and escapes the id, keeping it one string literal in the script.
  return "window.__KAVRO_CHAT__=" + nlohmann::json(std::string(chat_id)).dump() + ";";
}

}  // namespace kavro::browser
