#pragma once
// A text the message tests read, prepared once: as written and in its Unicode lower case. Every
// test of what a message asks for takes this form, so a turn lower-cases its message once and
// asks each test of the same form.
#include <string>
#include <string_view>

namespace kavro::vertex::intent {

struct PreparedMessage {
  std::string text;     // as the user wrote it
  std::string lowered;  // common::lower_case_unicode(text)
};

PreparedMessage prepare_message(std::string text);

// The prepared form of `prefix` followed by `message`'s text. When the prefix ends with white
// space no case context crosses into the message, so the message's lower case is reused as it is.
PreparedMessage prefixed_message(std::string_view prefix, const PreparedMessage& message);

}  // namespace kavro::vertex::intent
