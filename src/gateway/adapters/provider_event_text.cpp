#include "gateway/adapters/provider_event_text.hpp"

#include <algorithm>
#include <array>

#include "records/json_reader.hpp"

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
      if (!reader.begin_object("a map")) return false;
      out = json::object();
      auto& members = out.get_ref<json::object_t&>();
      bool first = true;
      bool has = false;
      std::string_view key;
      while (reader.next_key(first, has, key) && has) {
        if (!is_read_member(key)) {
          if (!reader.object_colon() || !reader.skip_value()) return false;
          continue;
        }
        auto& member = members[std::string(key)];  // a repeated key keeps the later value
        if (only_present(key)) {
          member = nullptr;
          if (!reader.object_colon() || !reader.skip_value()) return false;
        } else if (!reader.object_colon() || !read_kept(reader, member)) {
          return false;
        }
      }
      return reader.ok() && reader.end_object();
    }
    case '[': {
      if (!reader.begin_array("a sequence")) return false;
      out = json::array();
      auto& elements = out.get_ref<json::array_t&>();
      bool first = true;
      bool has = false;
      while (reader.next_element(first, has) && has) {
        if (!read_kept(reader, elements.emplace_back())) return false;
      }
      return reader.ok() && reader.end_array();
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
  json whole = json::parse(text, nullptr, false);
  if (whole.is_discarded()) return std::nullopt;
  return whole;
}

}  // namespace kavro::gateway
