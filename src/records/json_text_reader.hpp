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

// Whether `failure`, a failure text of read_json_text, refuses a text for its nesting.
bool json_text_too_deep(std::string_view failure);

}  // namespace kavro::records
