#pragma once
// Small pure helpers the agent's missions and executor share.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::flow_control {

// The first element that is an object whose "id" is a string equal to `id`.
std::optional<nlohmann::json> json_find_by_id(const std::vector<nlohmann::json>& values, std::string_view id);

// The list as a compact JSON array text; empty when it cannot be written.
std::string json_values_to_text(const std::vector<nlohmann::json>& values);

// True when either secret detector finds a secret-like marker (the extended one first).
bool contains_any_secret_like_text(std::string_view text);

std::vector<std::string> single_text_list(std::string_view text);

// At least 4 bytes, begins with "test", only ASCII letters, digits and "_".
bool isolated_test_filter_valid(std::string_view text);

// "JSON inválido en línea {line} columna {column}".
std::string json_error_location_text(std::size_t line, std::size_t column);

}  // namespace kavro::flow_control
