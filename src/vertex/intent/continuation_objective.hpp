#pragma once
// The objective a request to go on stands for, read from the conversation's messages. Pure: no
// state, no failure.
#include <optional>
#include <span>

#include "records/json_text_value.hpp"
#include "vertex/intent/prepared_message.hpp"

namespace kavro::vertex::intent {

// For a message that only asks to go on (is_continuation_request): the newest user message's
// `continuation_objective` (else its `content`) that is not blank and not itself such a
// request, untrimmed and prepared; nothing when no user message qualifies.
std::optional<PreparedMessage> continuation_objective(std::span<const records::JsonTextValue> messages);

}  // namespace kavro::vertex::intent
