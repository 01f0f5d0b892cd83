#pragma once
// Whether a user message asks for software work (to create, repair or run code), judged from
// its whole words in Spanish and English. A chat of kind "chat" switches to "code" when a turn's
// message is such a request. Pure: no model, no state, no failure.
#include "vertex/intent/prepared_message.hpp"

namespace kavro::vertex::intent {

// The message's lower case (full Unicode mapping, accents kept) is cut into words: maximal
// runs of alphabetic or numeric characters. A prompt request without execution is never a code
// task; one with execution is, when any word names code or a project. Otherwise each sentence
// (ended by a line feed, ".", "!", "?" or ";") is scanned: an action verb not preceded by a
// negator ("no", "sin", "para", ...) makes the message a code task when one of its family's
// object words follows within 12 words of the same sentence, before any word that names another
// kind of product ("informe", "tabla", ...) or joins a clause ("y", "pero", "and", "but").
bool is_code_task_request(const PreparedMessage& message);

}  // namespace kavro::vertex::intent
