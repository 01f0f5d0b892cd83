#include "records/json_text_reader.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "records/json_writer.hpp"
#include "records/read_errors.hpp"

namespace kavro::records {
namespace {

// The index of the bracket that opens the level past the budget, counting only brackets outside
// strings. For a text nlohmann reads, the count is the value's nesting; for one it cannot read,
// a refusal here is as good as its own.
std::optional<std::size_t> first_level_past_budget(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character never ends the string
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kDepthBudget) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<nlohmann::json, JsonTextError> read_json_text_with_code(std::string_view text) {
  if (const auto past = first_level_past_budget(text)) {
    return std::unexpected(
        JsonTextError{JsonTextFailure::TooDeep, failure_at(kRecursionLimitExceeded, text, *past + 1)});
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(JsonTextError{JsonTextFailure::Unreadable, std::string(error.what())});
  }
}

std::expected<nlohmann::json, std::string> read_json_text(std::string_view text) {
  auto read = read_json_text_with_code(text);
  if (!read) return std::unexpected(std::move(read.error().text));
  return std::move(*read);
}

nlohmann::json read_json_text_or_discarded(std::string_view text) {
  if (first_level_past_budget(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace kavro::records
