#include "vertex/results/export_document.hpp"

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "records/json_members.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/connection/store_file.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr int kIndent = 2;

json visible_messages(const records::Conversation& conversation) {
  json messages = json::array();
  for (const JsonValue& stored : conversation.messages) {
    const json& role = records::member(stored.get(), "role");
    if (role != "user" && role != "assistant") continue;
    messages.push_back(json{{"content", records::member(stored.get(), "content")}, {"role", role}});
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
