#pragma once
// Reading a JSON text that comes from outside the program (a file in the private folder, a child
// process's output, an answer over HTTP, a message from the page) into a value. The text is read
// by nlohmann's rules, so a value reads exactly as it always has, but a text that nests deeper
// than the readers' budget (127 levels read, a 128th refused) is refused before it is read:
// the copies, comparisons and texts that walk a value recursively then stay within the stack.
// Every such text is read here.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// The value of `text`, or the failure's text: nlohmann's parse error as its exception states
// it, or "recursion limit exceeded at line L column C" at the bracket that opens the 128th level.
std::expected<nlohmann::json, std::string> read_json_text(std::string_view text);

// The same, with a discarded value (nlohmann's mark for a text that did not read) on a failure.
nlohmann::json read_json_text_or_discarded(std::string_view text);

// Why a text did not read: nlohmann refused it, or it nests past the budget.
enum class JsonTextFailure { Unreadable, TooDeep };

struct JsonTextError {
  JsonTextFailure code;
  std::string text;  // the failure's text, as read_json_text gives it
};

// The same reading, with the failure's code beside its text for a caller that decides on it.
std::expected<nlohmann::json, JsonTextError> read_json_text_with_code(std::string_view text);

}  // namespace kavro::records
