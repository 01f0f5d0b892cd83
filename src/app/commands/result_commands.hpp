#pragma once
// The commands on finished conversations: vertex_export (the visible conversation as a JSON
// file; with "reveal", a file this run exported shown in its folder) and vertex_report_action (a delivered report saved, opened or shown in its folder).
namespace kavro::app {

class CommandBodies;

void register_result_commands(CommandBodies& bodies);

}  // namespace kavro::app
