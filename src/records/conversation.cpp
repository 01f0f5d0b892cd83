/*
 * Maps a conversation's fields to JSON through one table, which the writers and the readers here
 * both go by. Single conversations pass straight to the shared record functions. The store's whole
 * list is written element by element into the caller's string, with one writer keeping the nesting
 * depth and the error for the whole array.
 */
#include "records/conversation.hpp"

#include "records/record_table.hpp"

namespace kavro::records {

// The order of the lines is the order of the written keys and the positions of the array form:
// `model` is the fourth element, so a field moved or inserted changes what stored arrays mean.
const RecordTable& record_table(std::type_identity<Conversation>) {
  // `project` may be left out of the object form only; the counts and the summary may be left
  // out of both forms.
  static const RecordTable table("Conversation", skip_undeclared, {
      required<&Conversation::id>("id"),
      required<&Conversation::name>("name"),
      optional<&Conversation::project>("project"),
      required<&Conversation::model>("model"),
      required<&Conversation::thinking>("thinking"),
      required<&Conversation::messages>("messages"),
      defaulted<&Conversation::compacted>("compacted"),
      defaulted<&Conversation::summary>("summary"),
      defaulted<&Conversation::summary_hash>("summary_hash"),
      defaulted<&Conversation::context_tokens>("context_tokens"),
      defaulted<&Conversation::compaction_tokens>("compaction_tokens"),
      object_only<&Conversation::versions>("versions"),
  });
  return table;
}

Status conversations_write_member(std::span<const Conversation> conversations, std::string& out,
                                  bool first_member, int enclosing_levels) {
  // Taken before the comma, so a failure removes that as well.
  const std::size_t mark = out.size();
  if (!first_member) out.push_back(',');
  out.append(R"("conversations":)");
  JsonWriter writer(out, enclosing_levels);
  const Codec& codec = codec_of<Conversation>();
  bool written = writer.open('[');
  for (std::size_t i = 0; written && i < conversations.size(); ++i) {
    if (i > 0) writer.raw(',');
    written = codec.write(&conversations[i], writer);
  }
  if (written) {
    writer.close(']');
    return {};
  }
  // Cuts off the comma, the key and the conversations already written: if `out` held 40 bytes and
  // the third of five fails, it holds those 40 again.
  out.resize(mark);
  return std::unexpected(writer.error());
}

Status conversation_write_json(const Conversation& conversation, std::string& out, int enclosing_levels) {
  return write_json(conversation, out, Nesting{enclosing_levels});
}

std::expected<nlohmann::json, std::string> conversation_to_json_value(const Conversation& conversation) {
  return to_json_value(conversation);
}

std::expected<Conversation, std::string> conversation_from_json_text(std::string_view text, int enclosing_levels) {
  return from_json_text<Conversation>(text, Nesting{enclosing_levels});
}

std::expected<Conversation, std::string> conversation_from_json_value(const nlohmann::json& value) {
  return from_json_value<Conversation>(value);
}

std::expected<Conversation, std::string> conversation_from_json_value(nlohmann::json&& value) {
  return from_json_value<Conversation>(std::move(value));
}

}  // namespace kavro::records
