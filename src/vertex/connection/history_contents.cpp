#include "vertex/connection/history_contents.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "records/json_text_members.hpp"
#include "records/message_role.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace message_role = records::message_role;

// {"text": text}, built in place (a history of many messages makes many of them).
json text_part(std::string_view text) {
  json part = json::object();
  part.get_ref<json::object_t&>().emplace("text", text);
  return part;
}

// {"parts": [{"text": text}], "role": role}.
json content(std::string_view role, std::string_view text) {
  json out = json::object();
  auto& members = out.get_ref<json::object_t&>();
  members.emplace("parts", json::array()).first->second.get_ref<json::array_t&>().push_back(text_part(text));
  members.emplace("role", role);
  return out;
}

const std::string* text_member(const json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// A message's role and the text it gives the history (its artifact's content, else its content),
// read from its stored text where it has one, so that no tree is built for it.
struct HistoryEntry {
  std::string_view role;
  std::string_view text;
};

class HistoryEntryReader {
 public:
  std::optional<HistoryEntry> read(const records::JsonTextValue& message) {
    if (const auto stored = message.text()) return from_text(*stored);
    const json& value = *message;
    if (!value.is_object()) return std::nullopt;
    const std::string* role = text_member(value, "role");
    const std::string* text = text_member(value, "artifact_content");
    if (text == nullptr) text = text_member(value, "content");
    if (role == nullptr || text == nullptr) return HistoryEntry{role != nullptr ? *role : "", ""};
    return HistoryEntry{*role, *text};
  }

 private:
  std::optional<HistoryEntry> from_text(std::string_view stored) {
    static constexpr std::string_view kKeys[] = {"role", "artifact_content", "content"};
    std::string_view values[3];
    if (!records::object_member_texts(stored, kKeys, values)) return std::nullopt;
    HistoryEntry entry;
    entry.role = records::string_of_text(values[0], role_).value_or("");
    if (auto text = records::string_of_text(values[1], text_)) {
      entry.text = *text;
    } else {
      entry.text = records::string_of_text(values[2], text_).value_or("");
    }
    return entry;
  }

  std::string role_;  // decoded texts that held escapes
  std::string text_;
};

}  // namespace

nlohmann::json history_summary_context_message(std::string_view summary) {
  json contents = json::array();
  if (summary.empty()) return contents;
  std::string first(kSummaryContextHeader);
  first += summary;
  contents.push_back(content("user", first));
  contents.push_back(content("model", kSummaryAcknowledgement));
  return contents;
}

nlohmann::json history_to_contents(const records::Conversation& conversation) {
  json contents = history_summary_context_message(conversation.summary);
  const auto& messages = conversation.messages;
  const std::size_t skip =
      conversation.compacted >= messages.size() ? messages.size() : static_cast<std::size_t>(conversation.compacted);
  auto& list = contents.get_ref<json::array_t&>();
  list.reserve(list.size() + messages.size() - skip);
  // The role of the last content: a message of the same role joins it as one more part.
  std::string_view last_role = list.empty() ? std::string_view() : std::string_view(*text_member(list.back(), "role"));
  HistoryEntryReader reader;
  for (std::size_t i = skip; i < messages.size(); ++i) {
    const std::optional<HistoryEntry> entry = reader.read(messages[i]);
    if (!entry) continue;
    const std::string_view role = entry->role;
    if (role != message_role::kUser && role != message_role::kAssistant) continue;
    if (entry->text.empty()) continue;
    const std::string_view content_role = role == message_role::kAssistant ? "model" : "user";
    if (!list.empty() && last_role == content_role) {
      list.back().find("parts")->get_ref<json::array_t&>().push_back(text_part(entry->text));
    } else {
      list.push_back(content(content_role, entry->text));
      last_role = content_role;
    }
  }
  return contents;
}

}  // namespace kavro::vertex
