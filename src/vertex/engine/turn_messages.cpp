/*
 * Builds the role-and-parts JSON messages that go into the model's contents, and reads the names
 * out of a list of tool calls. The interjection builder joins its texts and hands them to the
 * plain user message builder, while append_to_last_message edits the caller's list in place.
 * Nothing is kept between calls.
 */
#include "vertex/engine/turn_messages.hpp"

#include <nlohmann/json.hpp>

#include "vertex/engine/turn_limits.hpp"

namespace kavro::vertex {

using nlohmann::json;

nlohmann::json user_text_message(std::string_view text) {
  return json{{"role", "user"}, {"parts", json::array({json{{"text", text}}})}};
}

nlohmann::json user_interjection_message(std::string_view note) {
  std::string text;
  // The extra 1 is the line break between note and instruction, so the appends fit without growing
  // the string.
  text.reserve(kInterjectionOpening.size() + note.size() + 1 + kInterjectionInstruction.size());
  text.append(kInterjectionOpening).append(note).append("\n").append(kInterjectionInstruction);
  return user_text_message(text);
}

nlohmann::json tool_proposal_call_names(const nlohmann::json& calls) {
  json names = json::array();
  if (!calls.is_array()) return names;
  for (const json& call : calls) {
    if (call.is_object()) {
      if (auto name = call.find("name"); name != call.end()) {
        names.push_back(*name);
        continue;
      }
    }
    // A null holds the place, so names stay aligned with calls by index: a nameless second call of
    // three gives ["a", null, "b"].
    names.push_back(nullptr);
  }
  return names;
}

nlohmann::json model_message(const nlohmann::json& parts) {
  return json{{"role", "model"}, {"parts", parts.is_array() ? parts : json::array()}};
}

std::optional<std::string> append_to_last_message(nlohmann::json& contents, std::string_view text,
                                                  std::string_view parts_invalid) {
  if (!contents.is_array() || contents.empty()) return std::string(kContextAbsent);
  nlohmann::json& last = contents.back();
  const auto parts = last.is_object() ? last.find("parts") : last.end();
  // is_object is tested first because `parts` is only a placeholder iterator otherwise; a refusal
  // leaves the contents unchanged.
  if (!last.is_object() || parts == last.end() || !parts->is_array()) return std::string(parts_invalid);
  parts->push_back(nlohmann::json{{"text", text}});
  return std::nullopt;
}

}  // namespace kavro::vertex
