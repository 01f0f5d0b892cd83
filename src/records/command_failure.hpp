#pragma once
// A failed call as it reaches the page: a code that tells the kinds of failure apart, and the
// text as the back-end wrote it (a Spanish sentence, or one of its own codes such as
// "ROOT_UNAVAILABLE"), which the page shows in the interface's language. Inside the back-end a
// failure stays an error text; the dispatcher gives it its code where it answers the page.
#include <string>
#include <string_view>
#include <type_traits>

#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::records {

// COMMAND_NOT_BUILT    the command has no body in this build
// ARGUMENTS_INVALID    the call's arguments were refused before the command ran
// COMMAND_INTERRUPTED  the command ended without an answer of its own
// CALL_REFUSED         the window refused the call before any command ran (its permissions, an
//                      unknown command, a malformed message)
// COMMAND_FAILED       the command answered with its own error text
KAVRO_ENUM(FailureCode, COMMAND_NOT_BUILT, ARGUMENTS_INVALID, COMMAND_INTERRUPTED, CALL_REFUSED, COMMAND_FAILED);

struct CommandFailure {
  FailureCode code = FailureCode::COMMAND_FAILED;
  std::string text;

  bool operator==(const CommandFailure&) const = default;
};
const RecordTable& record_table(std::type_identity<CommandFailure>);

inline constexpr std::string_view kNotBuiltText = "Comando no disponible todavía";

// The failure as the page receives it: its compact JSON text, {"code":…,"text":…}. A text that
// cannot be written (not UTF-8) goes out as the writer's refusal under the same code.
std::string written_failure(const CommandFailure& failure);

}  // namespace kavro::records
