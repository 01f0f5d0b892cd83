#pragma once
// Serialising a command's answer or a channel message for a page: the JSON text, or the
// serialiser's error text when the value cannot be written (invalid UTF-8 in a string).
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace kavro::app {

std::expected<std::string, std::string> json_text(const nlohmann::json& value);
// The same for an object built in a declared order, which the text keeps.
std::expected<std::string, std::string> json_text(const nlohmann::ordered_json& value);

}  // namespace kavro::app
