#pragma once
// What a user's message asks for: a prompt to be written, that what is made also be run, deep
// research, or work to be done. Each test reads the message's lower case, so letter case never
// matters.
#include "vertex/intent/prepared_message.hpp"

namespace kavro::vertex::intent {

// True when the lower-cased message, after its leading white space, begins with a request to
// write a prompt ("redacta un prompt", "write a prompt", ...).
bool is_prompt_writing_request(const PreparedMessage& message);

// True when the lower-cased message asks anywhere to also run or apply what is made
// ("y ejecútalo", "y ejecuta ", "and run it", ...).
bool is_execute_it_request(const PreparedMessage& message);

// True when the lower-cased message asks for deep research ("a fondo", "profund", "in-depth", ...).
bool is_deep_research_request(const PreparedMessage& message);

// True when the message asks for work to be done: its lower case holds one of the action
// fragments ("corrig", "ejecut", "fix ", "run tests", "review ", ...), unless it only asks for a
// prompt to be written (and not also for it to be run).
bool message_requests_action(const PreparedMessage& message);

}  // namespace kavro::vertex::intent
