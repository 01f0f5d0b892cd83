#pragma once
// Registers the bodies of every command whose subsystem is built. Each owner adds its
// registration call to built_commands.cpp; a command left out fails with COMMAND_NOT_BUILT.
namespace kavro::app {

class CommandBodies;

void register_built_command_bodies(CommandBodies& bodies);

}  // namespace kavro::app
