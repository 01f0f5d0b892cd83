#pragma once
// The browser panel's commands (browser_open, browser_action, browser_layout) and
// window_open_chat, over the desktop shell.
namespace kavro::app {

class CommandBodies;

void register_browser_commands(CommandBodies& bodies);

}  // namespace kavro::app
