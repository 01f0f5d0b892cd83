#pragma once
// The attachments in the application: the intake state's loader in the set-up step, and the
// intake commands that need no attachment state: `source_open`, which hands a web source the
// chat cited to the desktop's browser.
#include <expected>
#include <string>
#include <string_view>

#include "app/setup_states.hpp"

namespace kavro::app {

class CommandBodies;

inline constexpr std::size_t kSourceTextLimit = 4096;

// Loads the attachment reference registry from the private folder and registers the intake
// state as "IntakeState". Never fails: a registry that cannot be read leaves the references
// unavailable for the run and its file untouched.
StateLoader intake_state_loader();

// The address `source_open` hands over for `text`: the parsed address serialised again, so
// that what is opened is exactly what was checked. "Fuente inválida" for text that is no URL,
// "Solo fuentes HTTPS sin credenciales" for anything but an https address with a host and no
// user name or password, typed on one line in at most 4096 bytes.
std::expected<std::string, std::string> source_open_target(std::string_view text);

// Registers `source_open`.
void register_intake_commands(CommandBodies& bodies);

}  // namespace kavro::app
