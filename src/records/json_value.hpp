#pragma once
// JSON values (nlohmann::json): objects keep their members in ascending byte order of the
// keys, and numbers keep their kind (unsigned integer, negative integer, float). These are
// the operations every subsystem shares on them.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// Equality of JSON values: numbers are equal only when of the same kind (an integer is never
// equal to a float: 1 and 1.0 differ) and of equal value (0.0 equals -0.0); objects by their
// members whatever the order; arrays in order.
bool json_value_equal(const nlohmann::json& a, const nlohmann::json& b);

// Appends the compact text of `value` (keys in byte order, floats shortest with a fraction,
// NaN as null). Fails, leaving `out` as it was, when the value nests deeper than a reader
// accepts ("recursion limit exceeded", `enclosing_levels` counting the levels the text will
// stand in) or holds text that is not UTF-8.
std::expected<void, std::string> write_json_value(const nlohmann::json& value, std::string& out,
                                                  int enclosing_levels = 0);
std::expected<std::string, std::string> json_value_to_string(const nlohmann::json& value);

// Reads one JSON text whole into a value, with the record readers' rules and failure texts
// (nesting budget, trailing characters, "... at line L column C").
std::expected<nlohmann::json, std::string> json_value_from_text(std::string_view text,
                                                                 int enclosing_levels = 0);

// The number of nested arrays and objects in `value` (0 for a scalar), counted up to `limit`.
int json_value_depth(const nlohmann::json& value, int limit);

}  // namespace kavro::records
