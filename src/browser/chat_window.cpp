#include "browser/chat_window.hpp"

#include "browser/browser_ids.hpp"
#include "browser/browser_texts.hpp"
#include "browser/panel_shell.hpp"
#include "common/fail.hpp"

#include <fmt/format.h>

namespace kavro::browser {
namespace {

std::expected<void, std::string> focus_chat_window(PanelShell& shell, const std::string& label) {
  if (!shell.focus_window(label)) return common::fail(kFocusFailed);
  return {};
}

std::expected<void, std::string> open_window_on_shell(PanelShell& shell, const std::string& chat_id) {
  // Ids that differ only in dots and underscores, or after 48 kept characters, share a label:
  // the second one's window takes the label with its own hash beside it.
  const std::string label = chat_window_label(chat_id);
  const std::string beside = chat_window_label_beside(chat_id);
  std::string target = label;
  if (shell.has_window(label)) {
    if (shell.window_chat(label) == chat_id) return focus_chat_window(shell, label);
    target = beside;
  }
  if (shell.has_window(beside) && shell.window_chat(beside) == chat_id) return focus_chat_window(shell, beside);
  if (auto opened = shell.open_chat_window(target, chat_id); !opened) {
    return std::unexpected(fmt::format(fmt::runtime(kOpenWindowFailed), opened.error()));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> window_open_chat(PanelShell& shell, std::string_view chat_id) {
  if (!is_label_id(chat_id)) return common::fail(kInvalidChat);
  std::expected<void, std::string> result = common::fail(kFocusFailed);
  shell.run_on_shell([&] { result = open_window_on_shell(shell, std::string(chat_id)); });
  return result;
}

}  // namespace kavro::browser
