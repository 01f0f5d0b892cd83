#pragma once
// Whether a user message only asks to go on with pending work (or complains that the last
// answer did not deliver), decided before any model is called. The lower-cased message is
// trimmed of Unicode white space and the marks . ! ? ¿ ¡, and compared with fixed phrases byte
// for byte (accents are not folded).
#include "vertex/intent/prepared_message.hpp"

namespace kavro::vertex::intent {

// True for a message of at most 180 characters that contains one of the complaint phrases ("no
// me diste", ...) or is exactly one of the continuation phrases ("continúa", "retoma por
// favor", "sigue con lo pendiente", ...).
bool is_continuation_request(const PreparedMessage& message);

}  // namespace kavro::vertex::intent
