#pragma once
// The script every program window gets at document start (top frame only): the page side of the
// shell's bridge, `window.__KAVRO_IPC__`, with command calls, per-call channels delivered in
// order, and application-event subscriptions. Its presence tells a page that the shell hosts it.
#include <string_view>

namespace kavro::shell {

std::string_view ipc_runtime_script();

}  // namespace kavro::shell
