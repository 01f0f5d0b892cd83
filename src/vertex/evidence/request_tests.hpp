#pragma once
// What a user's message asks for: a prompt to be written, that what is made also be run, deep
// research, or work to be done. The phrase tests take the message already lower-cased
// (common::lower_case_unicode); `message_requests_action` and `is_deep_research_request` take
// it as the user wrote it.
#include <string_view>

namespace kavro::vertex {

// True when the lower-cased message, after its leading white space, begins with a request to
// write a prompt ("redacta un prompt", "write a prompt", ...).
bool is_prompt_writing_request(std::string_view lowered);

// True when the lower-cased message asks anywhere to also run or apply what is made
// ("y ejecútalo", "y ejecuta ", "and run it", ...).
bool is_execute_it_request(std::string_view lowered);

// True when the message asks for deep research ("a fondo", "profund", "in-depth", ...), in any
// letter case.
bool is_deep_research_request(std::string_view message);

// True when the message asks for work to be done: it holds one of the action fragments
// ("corrig", "ejecut", "fix ", "run tests", "review ", ...) in lower case, unless it only asks
// for a prompt to be written (and not also for it to be run).
bool message_requests_action(std::string_view message);

}  // namespace kavro::vertex
