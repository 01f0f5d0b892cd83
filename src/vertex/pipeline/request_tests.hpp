#pragma once
// The objective a request to go on stands for, and the one sentence that tells the model which
// mode the chat is in. Pure functions: no state, no failure.
#include <span>
#include <string>
#include <string_view>

#include "records/json_value.hpp"

namespace kavro::vertex::pipeline {

// The objective `message` stands for: when it only asks to go on (is_continuation_request), the
// newest user message's `continuation_objective` (else its `content`) that is not blank and not
// itself such a request, untrimmed; else `message` itself.
std::string continuation_objective_message(std::span<const records::JsonValue> messages, std::string_view message);

// The sentence that tells the model the chat's mode: the code-mode text for the kind exactly
// "code" (the folder flag unused), else the chat-mode text with its folder clause.
std::string mode_instruction_text(std::string_view kind, bool folder_authorised);

}  // namespace kavro::vertex::pipeline
