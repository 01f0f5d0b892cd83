/*
 * Hands one CommandBodies to the registration functions of six command groups in turn. It keeps no
 * state and gets no result back, so a new group needs only its header and its call here.
 */
#include "app/commands/built_commands.hpp"

#include "app/commands/browser_commands.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/computer_flags.hpp"
#include "app/commands/intake_commands.hpp"
#include "app/commands/media_commands.hpp"
#include "app/commands/result_commands.hpp"
#include "app/commands/workspace_commands.hpp"

namespace kavro::app {

void register_built_command_bodies(CommandBodies& bodies) {
  register_browser_commands(bodies);
  register_computer_flag_commands(bodies);
  register_workspace_commands(bodies);
  register_intake_commands(bodies);
  register_media_commands(bodies);
  register_result_commands(bodies);
}

}  // namespace kavro::app
