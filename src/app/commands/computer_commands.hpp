#pragma once
// `computer_start` and `computer_selftest`: a computer-use run on this display, its control bar
// "computer" built by the shell, its model requests through the cloud connection.
namespace kavro::app {

class CommandBodies;

void register_computer_commands(CommandBodies& bodies);

}  // namespace kavro::app
