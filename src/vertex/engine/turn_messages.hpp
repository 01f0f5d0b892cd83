#pragma once
// Small builders the turn uses when it takes in what the user or the model sent during a turn.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// The user message for a note the person wrote while the turn worked: {"role": "user",
// "parts": [{"text": opening + note + "\n" + instruction}]}, the note embedded unchanged.
nlohmann::json user_interjection_message(std::string_view note);

// The `name` member of each call, in order; null for an element that is not an object or has
// no `name`. Anything but a list gives an empty list.
nlohmann::json tool_proposal_call_names(const nlohmann::json& calls);

// {"role": "user", "parts": [{"text": text}]}.
nlohmann::json user_text_message(std::string_view text);

// {"role": "model", "parts": parts}; a missing or non-list `parts` becomes an empty list.
nlohmann::json model_message(const nlohmann::json& parts);

// Appends {"text": text} to the parts of the last message of `contents`: "Contexto ausente" when
// there is no message, `parts_invalid` when the last one holds no list of parts.
std::optional<std::string> append_to_last_message(nlohmann::json& contents, std::string_view text,
                                                  std::string_view parts_invalid);

}  // namespace kavro::vertex
