/*
 * Stateless helpers that look up, write and check small pieces of JSON and text for other code to
 * share.
 */
#include "flow_control/runtime_helpers.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/secret_detector.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {

std::optional<nlohmann::json> json_find_by_id(const std::vector<nlohmann::json>& values, std::string_view id) {
  for (const auto& value : values) {
    if (!value.is_object()) continue;
    auto found = value.find("id");
    // The type test must precede get_ref, which throws on another type. A numeric id 7 therefore
    // never matches "7", and the search moves on.
    if (found != value.end() && found->is_string() && found->get_ref<const std::string&>() == id) return value;
  }
  return std::nullopt;
}

std::string json_values_to_text(const std::vector<nlohmann::json>& values) {
  auto text = records::json_value_to_string(nlohmann::json(values));
  // The empty text can only mean failure, since an empty list is written as "[]".
  return text ? *text : std::string();
}

bool contains_any_secret_like_text(std::string_view text) {
  // One hit is enough; the second detector runs only when the first finds nothing.
  return private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text);
}

std::vector<std::string> single_text_list(std::string_view text) { return {std::string(text)}; }

bool isolated_test_filter_valid(std::string_view text) {
  // "test" and "test_a1" pass, while "tes", "my_test" and "test-a" do not.
  if (text.size() < 4 || !text.starts_with("test")) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string json_error_location_text(std::size_t line, std::size_t column) {
  return fmt::format("JSON inválido en línea {} columna {}", line, column);
}

}  // namespace kavro::flow_control
