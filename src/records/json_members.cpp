/*
 * Looks up members and texts in free JSON, testing the type before each typed access so that a
 * value of another type gives null or nothing. What is returned by reference, pointer or view lies
 * in the value passed in, or is one shared null, so it must not be used after that value changes
 * or goes away.
 */
#include "records/json_members.hpp"

#include <nlohmann/json.hpp>

namespace kavro::records {

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* text_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* found = find_member(value, key);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A json built from a signed C++ integer holds 5 as signed, so that kind is accepted too when it
  // is not negative; a float such as 5.0 gives nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::string_view> text_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

std::string_view text_or_empty(const nlohmann::json& value) { return text_of(value).value_or(std::string_view()); }

bool text_is(const nlohmann::json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace kavro::records
