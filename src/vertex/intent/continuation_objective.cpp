/*
 * Finds the request that a "go on" message refers to by walking the conversation from newest to
 * oldest, passing over other roles, blank texts and messages that are themselves continuations.
 */
#include "vertex/intent/continuation_objective.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/message_role.hpp"
#include "vertex/intent/continuation.hpp"

namespace kavro::vertex::intent {

std::optional<PreparedMessage> continuation_objective(std::span<const records::JsonTextValue> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const nlohmann::json& entry = it->get();
    if (!entry.is_object()) continue;
    const auto role = entry.find("role");
    if (role == entry.end() || !role->is_string() || role->get_ref<const std::string&>() != records::message_role::kUser) continue;
    const std::string* taken = nullptr;
    if (const auto objective = entry.find("continuation_objective");
        objective != entry.end() && objective->is_string()) {
      // A text objective takes precedence even when it is blank: `content` is then not tried and
      // the whole message is skipped.
      taken = &objective->get_ref<const std::string&>();
    } else if (const auto content = entry.find("content"); content != entry.end() && content->is_string()) {
      taken = &content->get_ref<const std::string&>();
    }
    if (taken == nullptr || common::trim_unicode_whitespace(*taken).empty()) continue;
    // Prepared before the test because is_continuation_request reads both forms; the same object
    // is then the result.
    PreparedMessage candidate = prepare_message(*taken);
    if (is_continuation_request(candidate)) continue;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace kavro::vertex::intent
