#include "lib/built_commands.hpp"

#include "lib/command_bodies.hpp"
#include "lib/computer_flags.hpp"

namespace kavro::app {

void register_built_command_bodies(CommandBodies& bodies) { register_computer_flag_commands(bodies); }

}  // namespace kavro::app
