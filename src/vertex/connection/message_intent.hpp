#pragma once
// Two tests on what a user message asks for, made before any model is called: whether it only
// asks to go on with pending work (or complains that the last answer did not deliver), and
// whether the newest content of a request is nothing but a greeting. Both lower-case by Unicode
// rules, trim Unicode white space and the marks . ! ? ¿ ¡, and compare with fixed phrases byte
// for byte (accents are not folded).
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// True for a message of at most 180 characters that contains one of the complaint phrases ("no
// me diste", ...) or is exactly one of the continuation phrases ("continúa", "retoma por
// favor", "sigue con lo pendiente", ...).
bool is_continuation_request(std::string_view message);

// True when the last element of `contents` has exactly one part whose text is only one of the
// greetings ("hola", "hi", "olá", "buenas tardes", ...).
bool vertex_is_greeting_only(const nlohmann::json& contents);

}  // namespace kavro::vertex
