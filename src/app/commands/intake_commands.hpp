#pragma once
// The intake commands that need no attachment state: `source_open`, which hands a web source the
// chat cited to the desktop's browser.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::app {

class CommandBodies;

inline constexpr std::size_t kSourceTextLimit = 4096;

// The address `source_open` hands over for `text`: the parsed address serialised again, so
// that what is opened is exactly what was checked. "Fuente inválida" for text that is no URL,
// "Solo fuentes HTTPS sin credenciales" for anything but an https address with a host and no
// user name or password, typed on one line in at most 4096 bytes.
std::expected<std::string, std::string> source_open_target(std::string_view text);

// Registers `source_open`.
void register_intake_commands(CommandBodies& bodies);

}  // namespace kavro::app
