#pragma once
// What a stored message is searched by: the text the chat shows for it, then the title of the
// report it delivered and the names of the files it carried or wrote, one per line.
#include <cstdint>
#include <optional>
#include <string>

#include "records/json_text_value.hpp"

namespace kavro::vertex {

struct MessageSearchText {
  std::string text;                // empty for a message the chat does not show as a person's or an answer
  std::optional<std::uint64_t> time;  // when it was written (ms since the epoch), when the message says
};

// For a person's message: its content and the names of its attachments. For an answer: its
// summary for the chat when it has one, else its content; the title of its report; the names of
// the files its completed operations wrote. Other messages give no text.
MessageSearchText message_search_text(const records::JsonTextValue& message);

}  // namespace kavro::vertex
