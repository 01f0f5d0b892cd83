#pragma once
// `window_open_chat`: a conversation in a window of its own, or that window brought to the front.
// The window's page reads the whole conversation id from `window.__KAVRO_CHAT__`; a window is
// only ever focused for the conversation it was opened for.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::browser {

class PanelShell;

// From a task; the shell's work runs on its own thread.
std::expected<void, std::string> window_open_chat(PanelShell& shell, std::string_view chat_id);

}  // namespace kavro::browser
