#include "vertex/results/export_document.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "records/json_members.hpp"
#include "records/json_text_members.hpp"
#include "records/json_value.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/connection/store_file.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr int kIndent = 2;

// A message as the export shows it, or nothing for one that is not the person's or the
// assistant's. Read from its stored text where it has one, so that no tree is kept for it.
std::optional<json> visible_message(const records::JsonTextValue& stored) {
  static constexpr std::string_view kKeys[] = {"role", "content"};
  const auto text = stored.text();
  if (!text) {
    const json& role = records::member(stored.get(), "role");
    if (role != "user" && role != "assistant") return std::nullopt;
    return json{{"content", records::member(stored.get(), "content")}, {"role", role}};
  }
  std::string_view values[2];
  if (!records::object_member_texts(*text, kKeys, values)) return std::nullopt;
  std::string buffer;
  const auto role = records::string_of_text(values[0], buffer);
  if (!role || (*role != "user" && *role != "assistant")) return std::nullopt;
  json content;
  if (!values[1].empty()) content = records::json_value_from_text(values[1]).value_or(json());
  return json{{"content", std::move(content)}, {"role", *role}};
}

json visible_messages(const records::Conversation& conversation) {
  json messages = json::array();
  for (const records::JsonTextValue& stored : conversation.messages) {
    if (auto message = visible_message(stored)) messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace

std::expected<std::string, std::string> visible_conversation_text(const Data& data, std::string_view id, bool all) {
  json conversations = json::array();
  for (const records::Conversation& conversation : data.conversations) {
    if (!all && conversation.id != id) continue;
    conversations.push_back(
        json{{"id", conversation.id}, {"messages", visible_messages(conversation)}, {"name", conversation.name}});
  }
  if (conversations.empty()) return common::fail(kConversationMissingText);
  const json document{{"conversations", std::move(conversations)},
                      {"format", kExportFormat},
                      {"product", kExportProduct}};
  std::string text;
  try {
    text = document.dump(kIndent);
  } catch (const json::exception&) {
    return common::fail(export_text::kInvalid);
  }
  if (text.size() > kExportMaxBytes) return common::fail(export_text::kTooLarge);
  return text;
}

std::expected<std::string, std::string> vertex_export_text(VertexState& state, std::string_view id, bool all) {
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  return visible_conversation_text(store->data, id, all);
}

}  // namespace kavro::vertex
