#include "vertex/results/export_document.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/json_members.hpp"
#include "records/json_text_members.hpp"
#include "records/json_writer.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/results/indented_json.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kUser = "user";
constexpr std::string_view kAssistant = "assistant";

// The levels of the document: {conversations: [{id, messages: [{content, role}], name}]}.
constexpr int kConversationLevel = 2;
constexpr int kMessageLevel = 4;

// A message the export shows: its role, and its content as canonical text (empty when absent)
// or, for a message whose text is stale, as its tree.
struct VisibleMessage {
  std::string_view role;
  std::string_view content_text;
  const json* content_tree = nullptr;
};

// The message as the export shows it, or nothing for one that is not the person's or the
// assistant's. Read from its stored text where it has one, so that no tree is built for it.
std::optional<VisibleMessage> visible_message(const records::JsonTextValue& stored) {
  const auto text = stored.text();
  if (!text) {
    const json& role = records::member(stored.get(), "role");
    if (role != kUser && role != kAssistant) return std::nullopt;
    return VisibleMessage{role == kUser ? kUser : kAssistant, {}, &records::member(stored.get(), "content")};
  }
  static constexpr std::string_view kKeys[] = {"content", "role"};
  std::string_view values[2];
  if (!records::canonical_object_member_texts(*text, kKeys, values)) return std::nullopt;
  std::string buffer;
  const auto role = records::string_of_text(values[1], buffer);
  if (!role || (*role != kUser && *role != kAssistant)) return std::nullopt;
  return VisibleMessage{*role == kUser ? kUser : kAssistant, values[0], nullptr};
}

std::expected<void, std::string> append_string(std::string& out, std::string_view text) {
  if (!records::JsonWriter(out).string(text)) return common::fail(export_text::kInvalid);
  return {};
}

// A tree indented at `level`: its dump, each line after the first moved in by the level (a
// dump's strings hold no line feed of their own).
std::expected<void, std::string> append_indented_tree(std::string& out, const json& value, int level) {
  std::string dumped;
  try {
    dumped = value.dump(2);
  } catch (const json::exception&) {
    return common::fail(export_text::kInvalid);
  }
  std::size_t start = 0;
  for (std::size_t end = dumped.find('\n'); end != std::string::npos; end = dumped.find('\n', start)) {
    out.append(dumped, start, end - start);
    append_line_break(out, level);
    start = end + 1;
  }
  out.append(dumped, start);
  return {};
}

std::expected<void, std::string> append_message(std::string& out, const VisibleMessage& message) {
  constexpr int kMember = kMessageLevel + 1;
  out.push_back('{');
  append_line_break(out, kMember);
  out.append("\"content\": ");
  if (message.content_tree != nullptr) {
    KAVRO_TRY(append_indented_tree(out, *message.content_tree, kMember));
  } else if (message.content_text.empty()) {
    out.append("null");
  } else {
    append_indented(out, message.content_text, kMember);
  }
  out.push_back(',');
  append_line_break(out, kMember);
  out.append("\"role\": \"");
  out.append(message.role);
  out.push_back('"');
  append_line_break(out, kMessageLevel);
  out.push_back('}');
  return {};
}

std::expected<void, std::string> append_conversation(std::string& out, const records::Conversation& conversation) {
  constexpr int kMember = kConversationLevel + 1;
  out.push_back('{');
  append_line_break(out, kMember);
  out.append("\"id\": ");
  KAVRO_TRY(append_string(out, conversation.id));
  out.push_back(',');
  append_line_break(out, kMember);
  out.append("\"messages\": [");
  bool any = false;
  for (const records::JsonTextValue& stored : conversation.messages) {
    const auto message = visible_message(stored);
    if (!message) continue;
    if (any) out.push_back(',');
    any = true;
    append_line_break(out, kMessageLevel);
    KAVRO_TRY(append_message(out, *message));
  }
  if (any) append_line_break(out, kMember);
  out.push_back(']');
  out.push_back(',');
  append_line_break(out, kMember);
  out.append("\"name\": ");
  KAVRO_TRY(append_string(out, conversation.name));
  append_line_break(out, kConversationLevel);
  out.push_back('}');
  return {};
}

}  // namespace

std::expected<std::string, std::string> visible_conversation_text(const Data& data, std::string_view id, bool all) {
  std::string text = "{\n  \"conversations\": [";
  bool any = false;
  // Past the limit the text is dropped as it is written: an invalid text further on is still the
  // answer, before the limit's.
  bool too_large = false;
  for (const records::Conversation& conversation : data.conversations) {
    if (!all && conversation.id != id) continue;
    if (any) text.push_back(',');
    any = true;
    append_line_break(text, kConversationLevel);
    KAVRO_TRY(append_conversation(text, conversation));
    if (text.size() > kExportMaxBytes) {
      too_large = true;
      text.clear();
    }
  }
  if (!any) return common::fail(kConversationMissingText);
  append_line_break(text, 1);
  text.append("],\n  \"format\": ");
  KAVRO_TRY(append_string(text, kExportFormat));
  text.append(",\n  \"product\": ");
  KAVRO_TRY(append_string(text, kExportProduct));
  text.append("\n}");
  if (too_large || text.size() > kExportMaxBytes) return common::fail(export_text::kTooLarge);
  return text;
}

std::expected<ExportText, std::string> vertex_export_text(VertexState& state, std::string_view id, bool all) {
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  auto text = KAVRO_TRY(visible_conversation_text(store->data, id, all));
  const auto& chats = store->data.conversations;
  const auto count = all ? chats.size()
                         : static_cast<std::size_t>(std::ranges::count_if(
                               chats, [id](const records::Conversation& chat) { return chat.id == id; }));
  return ExportText{std::move(text), count};
}

}  // namespace kavro::vertex
