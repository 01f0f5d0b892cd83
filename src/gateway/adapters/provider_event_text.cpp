#include "gateway/adapters/provider_event_text.hpp"

#include <algorithm>
#include <array>

#include "records/json_reader.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using records::JsonReader;

// Every member name the dialect rules and the model check read.
constexpr std::array<std::string_view, 30> kReadMembers = {
    "cachedContentTokenCount", "cached_tokens", "candidates", "candidatesTokenCount", "choices",
    "completion_tokens", "content", "delta", "done", "done_reason", "error", "eval_count", "finishReason",
    "finish_reason", "functionCall", "function_call", "message", "model", "parts", "promptTokenCount",
    "prompt_eval_count", "prompt_tokens", "prompt_tokens_details", "text", "thought", "thoughtsTokenCount",
    "tool_calls", "usage", "usageMetadata", "x_groq",
};

// Most keys differ from every name in their length or first byte: those are looked at first.
bool is_read_member(std::string_view key) {
  return std::ranges::any_of(kReadMembers, [key](std::string_view name) {
    return name.size() == key.size() && name.front() == key.front() && name == key;
  });
}

// The members whose presence alone counts: their values are checked and dropped.
bool only_present(std::string_view key) {
  return key == "error" || key == "tool_calls" || key == "function_call" || key == "functionCall";
}

bool read_kept(JsonReader& reader, json& out) {
  switch (reader.peek()) {
    case '{': {
      out = json::object();
      auto& members = out.get_ref<json::object_t&>();
      return records::read_members(reader, [&](std::string_view key) {
        if (!is_read_member(key)) return reader.skip_value();
        auto& member = members[std::string(key)];  // a repeated key keeps the later value
        if (!only_present(key)) return read_kept(reader, member);
        member = nullptr;
        return reader.skip_value();
      });
    }
    case '[': {
      out = json::array();
      auto& elements = out.get_ref<json::array_t&>();
      return records::read_elements(reader, [&](std::size_t) { return read_kept(reader, elements.emplace_back()); });
    }
    case '-': {
      // nlohmann-json reads "-0" as the integer zero, where the records' reader keeps it a float.
      const std::size_t start = reader.index();
      if (!reader.read_value(out)) return false;
      if (reader.index() - start == 2 && out.is_number_float()) out = std::int64_t{0};
      return true;
    }
    default:
      return reader.read_value(out);
  }
}

}  // namespace

std::optional<json> read_provider_event(std::string_view text) {
  JsonReader reader(text);
  json value;
  if (read_kept(reader, value) && reader.finish()) return value;
  json whole = records::read_json_text_or_discarded(text);
  if (whole.is_discarded()) return std::nullopt;
  return whole;
}

}  // namespace kavro::gateway
