#pragma once
// Reading one streamed provider object from its text into the value that the dialect rules
// (parse_provider_response) and the model check look at: only the members those rules name are
// kept, at any depth, and the members only looked for (error, tool and function calls) are kept
// as null. The value is the one nlohmann-json's parse gives for the same text, less the members
// left out: a text that the records' reader refuses (nesting past its budget) is read whole by
// nlohmann-json, as the stream always read it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavro::gateway {

// The object's value, or nothing when the text is not one JSON value.
std::optional<nlohmann::json> read_provider_event(std::string_view text);

}  // namespace kavro::gateway
