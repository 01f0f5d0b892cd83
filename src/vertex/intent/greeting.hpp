#pragma once
// Whether the newest content of a request is nothing but a greeting, decided before any model is
// called: a request of only a greeting is answered without tools.
#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::intent {

// True when the last element of `contents` has exactly one part whose text is only one of the
// greetings ("hola", "hi", "olá", "buenas tardes", ...): the text is trimmed of Unicode white
// space and the marks . ! ? ¿ ¡, lower-cased by Unicode rules, and compared byte for byte
// (accents are not folded).
bool vertex_is_greeting_only(const nlohmann::json& contents);

}  // namespace kavro::vertex::intent
