#pragma once
// JSON values (nlohmann::json): objects keep their members in ascending byte order of the
// keys, and numbers keep their kind (unsigned integer, negative integer, float). These are
// the operations every subsystem shares on them.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// A JSON value as a record field. It holds its nlohmann::json behind a pointer, so that record
// headers need only nlohmann/json_fwd.hpp; the code that looks inside includes the full
// header. An empty holder is JSON null and costs no allocation.
class JsonValue {
 public:
  JsonValue() noexcept = default;
  JsonValue(std::nullptr_t) noexcept;  // NOLINT(google-explicit-constructor)
  JsonValue(const nlohmann::json& value);  // NOLINT(google-explicit-constructor)
  JsonValue(nlohmann::json&& value);       // NOLINT(google-explicit-constructor)
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  bool is_null() const noexcept;
  // The value; a shared null when empty.
  const nlohmann::json& get() const noexcept;
  const nlohmann::json& operator*() const noexcept { return get(); }
  const nlohmann::json* operator->() const noexcept { return &get(); }
  // The value for changing it in place (made null first when empty).
  nlohmann::json& mutable_value();
  // Moves the value out, leaving null.
  nlohmann::json take();

  // Equality by json_value_equal.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::unique_ptr<nlohmann::json> value_;
};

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
