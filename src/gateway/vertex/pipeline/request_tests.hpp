#pragma once
// Plain tests on the words of a chat message that shape its turn (deep research, a prompt to be
// written, running what is made), the objective a continuation request stands for, and the one
// sentence that tells the model which mode the chat is in. Pure functions: no state, no failure.
// Phrases are sought byte for byte; the callers that say so pass the Unicode lower case.
#include <span>
#include <string>
#include <string_view>

#include "records/json_value.hpp"

namespace kavro::vertex::pipeline {

// True when the Unicode lower case of `message` contains "a fondo", "profund", "deep research",
// "in depth", "in-depth", "exhaustiv", "pesquisa detalhada" or "investigación extensa" (also
// without the accent).
bool is_deep_research_request(std::string_view message);

// True when the lower-cased text, after leading Unicode white space, opens with a request to
// write a prompt ("redacta un prompt", "write a prompt", ...).
bool is_prompt_writing_request(std::string_view lowered);

// True when the lower-cased text also asks to run or apply what is made ("y ejecútalo",
// "y ejecuta ", "and run it", ...).
bool is_execute_it_request(std::string_view lowered);

// The objective `message` stands for: when it only asks to go on (is_continuation_request), the
// newest user message's `continuation_objective` (else its `content`) that is not blank and not
// itself such a request, untrimmed; else `message` itself.
std::string continuation_objective_message(std::span<const records::JsonValue> messages, std::string_view message);

// The sentence that tells the model the chat's mode: the code-mode text for the kind exactly
// "code" (the folder flag unused), else the chat-mode text with its folder clause.
std::string mode_instruction_text(std::string_view kind, bool folder_authorised);

}  // namespace kavro::vertex::pipeline
