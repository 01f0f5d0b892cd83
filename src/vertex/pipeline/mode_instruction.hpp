#pragma once
// The one sentence that tells the model which mode the chat is in. Pure: no state, no failure.
#include <string>
#include <string_view>

namespace kavro::vertex::pipeline {

// The sentence that tells the model the chat's mode: the code-mode text for the kind exactly
// "code" (the folder flag unused), else the chat-mode text with its folder clause.
std::string mode_instruction_text(std::string_view kind, bool folder_authorised);

}  // namespace kavro::vertex::pipeline
