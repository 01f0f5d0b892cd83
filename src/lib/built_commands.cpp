/*
 * Gathers the computer-flag and workspace registrations into one call that fills the given command
 * table.
 */
#include "lib/built_commands.hpp"

#include "lib/command_bodies.hpp"
#include "lib/computer_flags.hpp"
#include "lib/workspace_commands.hpp"

namespace kavro::app {

void register_built_command_bodies(CommandBodies& bodies) {
  register_computer_flag_commands(bodies);
  register_workspace_commands(bodies);
}

}  // namespace kavro::app
