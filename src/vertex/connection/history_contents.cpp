#include "vertex/connection/history_contents.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/json_text_members.hpp"
#include "records/json_text_reader.hpp"
#include "records/json_writer.hpp"
#include "records/message_role.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace message_role = records::message_role;

constexpr std::string_view kContentsOpening = R"({"contents":[)";

using records::text_member;

// A text for the request: either a raw JSON string taken from a message's stored text (canonical,
// so written exactly as a request's dump writes it), or a text still to be written.
struct RequestText {
  std::string_view value;
  bool raw = false;

  bool empty() const noexcept { return raw ? value.size() <= 2 : value.empty(); }
};

// A message's role and the text it gives the history (its artifact's content, else its content),
// read from its stored text where it has one, so that no tree is built for it.
struct HistoryEntry {
  std::string_view role;
  RequestText text;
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
    if (role == nullptr || text == nullptr) return HistoryEntry{role != nullptr ? *role : "", {}};
    return HistoryEntry{*role, {*text, false}};
  }

 private:
  // `stored` is a message's text, canonical as JsonTextValue keeps it.
  std::optional<HistoryEntry> from_text(std::string_view stored) {
    static constexpr std::string_view kKeys[] = {"role", "artifact_content", "content"};
    std::string_view values[3];
    if (!records::canonical_object_member_texts(stored, kKeys, values)) return std::nullopt;
    HistoryEntry entry;
    entry.role = records::string_of_text(values[0], role_).value_or("");
    if (values[1].starts_with('"')) {
      entry.text = {values[1], true};
    } else if (values[2].starts_with('"')) {
      entry.text = {values[2], true};
    }
    return entry;
  }

  std::string role_;  // a decoded role that held escapes
};

// Appends `text` as a JSON string, as a request body's dump writes it (text that is not UTF-8
// with its faulty bytes replaced).
void append_string(std::string& out, const RequestText& text) {
  if (text.raw) {
    out.append(text.value);
  } else if (records::json_string_size(text.value)) {
    records::JsonWriter(out).string(text.value);
  } else {
    out += json(text.value).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

constexpr std::string_view kUserRole = "user";
constexpr std::string_view kModelRole = "model";

// Ends a content of `role` whose last part is written.
void close_content(std::string& out, std::string_view role) {
  out += R"(],"role":")";
  out += role;
  out += R"("})";
}

// Writes contents one text part at a time: a part of the same role as the content before joins
// it, another role opens a new content.
class ContentsWriter {
 public:
  explicit ContentsWriter(WrittenContents& out) : out_(out) {}
  // Goes on after contents written before whose last one is left open: of `role`, starting at
  // `last_start`.
  ContentsWriter(WrittenContents& out, std::string_view role, std::size_t last_start)
      : out_(out),
        role_(role == kModelRole ? kModelRole : kUserRole),
        closed_(out.count == 0 ? 0 : out.count - 1),
        last_start_(last_start) {}

  void part(std::string_view role, const RequestText& text) {
    std::string& out = out_.text;
    if (out_.count > 0 && role == role_) {
      out += R"(,{"text":)";
    } else {
      close();
      if (out_.count > 0) out += ',';
      last_start_ = out.size();
      out += R"({"parts":[{"text":)";
      role_ = role == kModelRole ? kModelRole : kUserRole;
      ++out_.count;
    }
    append_string(out, text);
    out += '}';
  }

  // The last content, still open: its role and where it starts.
  std::string_view role() const noexcept { return role_; }
  std::size_t last_start() const noexcept { return last_start_; }

  // Ends the last content; the offset where it starts.
  std::size_t finish() {
    close();
    return last_start_;
  }

 private:
  void close() {
    if (out_.count == 0 || closed_ == out_.count) return;
    close_content(out_.text, role_);
    closed_ = out_.count;
  }

  WrittenContents& out_;
  std::string_view role_;
  std::size_t closed_ = 0;
  std::size_t last_start_ = 0;
};

void write_summary(ContentsWriter& writer, std::string_view summary) {
  if (summary.empty()) return;
  std::string first(kSummaryContextHeader);
  first += summary;
  writer.part(kUserRole, {first, false});
  writer.part(kModelRole, {kSummaryAcknowledgement, false});
}

// The first message the history holds: those before it are folded into the summary.
std::size_t first_history_message(const records::Conversation& conversation) {
  const std::size_t size = conversation.messages.size();
  return conversation.compacted >= size ? size : static_cast<std::size_t>(conversation.compacted);
}

// Writes the contents of the messages from `from` on, after what `writer` holds.
void write_messages(ContentsWriter& writer, std::span<const records::JsonTextValue> messages, std::size_t from) {
  HistoryEntryReader reader;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const std::optional<HistoryEntry> entry = reader.read(messages[i]);
    if (!entry) continue;
    const std::string_view role = entry->role;
    if (role != message_role::kUser && role != message_role::kAssistant) continue;
    if (entry->text.empty()) continue;
    writer.part(role == message_role::kAssistant ? kModelRole : kUserRole, entry->text);
  }
}

// Every content written; the offset where the last one starts.
std::size_t write_history(const records::Conversation& conversation, WrittenContents& out) {
  ContentsWriter writer(out);
  write_summary(writer, conversation.summary);
  write_messages(writer, conversation.messages, first_history_message(conversation));
  return writer.finish();
}

// `written`, whose last content `writer` left open, into `kept`.
void keep_written(records::KeptMessagesText& kept, WrittenContents&& written, const ContentsWriter& writer) {
  kept.text = std::move(written.text);
  kept.contents = written.count;
  kept.role = writer.role();
  kept.last_start = writer.last_start();
}

// `kept`, written for the conversation's first `kept.messages` messages, brought up to all of
// them.
void write_kept_on(records::KeptMessagesText& kept, const records::Conversation& conversation) {
  WrittenContents written{std::move(kept.text), kept.contents};
  ContentsWriter writer(written, kept.role, kept.last_start);
  write_messages(writer, conversation.messages, std::max(kept.messages, first_history_message(conversation)));
  keep_written(kept, std::move(written), writer);
  kept.messages = conversation.messages.size();
}

// The kept text still holds for the conversation: written at its revision, compaction and
// summary, for no more messages than it has.
bool kept_text_holds(const records::KeptMessagesText& kept, const records::Conversation& conversation) {
  return kept.revision == conversation.messages.revision() && kept.compacted == conversation.compacted &&
         kept.summary == conversation.summary && kept.messages <= conversation.messages.size();
}

// The text of no message yet: the summary pair alone.
records::KeptMessagesText fresh_kept_text(const records::Conversation& conversation) {
  records::KeptMessagesText kept;
  kept.revision = conversation.messages.revision();
  kept.compacted = conversation.compacted;
  kept.summary = conversation.summary;
  WrittenContents written;
  ContentsWriter writer(written);
  write_summary(writer, conversation.summary);
  keep_written(kept, std::move(written), writer);
  return kept;
}

// The request contents from the written `text` of `contents` contents, the last of `role`
// starting at `last_start` and left open: all but the last as text, the last as a value.
HistoryRequestContents split_last_content(std::string text, std::size_t contents, std::size_t last_start,
                                          std::string_view role) {
  HistoryRequestContents out;
  json last = json::array();
  if (contents > 0) {
    std::string last_text = text.substr(last_start);
    close_content(last_text, role);
    last.push_back(records::read_json_text_or_discarded(last_text));
    text.resize(last_start == 0 ? 0 : last_start - 1);
    out.written = {std::move(text), contents - 1};
  }
  out.last = std::move(last);
  return out;
}

json read_back(const WrittenContents& written) {
  if (written.empty()) return json::array();
  std::string text;
  text.reserve(written.text.size() + 2);
  text += '[';
  text += written.text;
  text += ']';
  // Our own text, written just above from stored messages that were read within the budget.
  return records::read_json_text_or_discarded(text);
}

}  // namespace

nlohmann::json history_summary_context_message(std::string_view summary) {
  WrittenContents written;
  ContentsWriter writer(written);
  write_summary(writer, summary);
  writer.finish();
  return read_back(written);
}

HistoryRequestContents history_request_contents(const records::Conversation& conversation) {
  records::KeptMessagesText all = fresh_kept_text(conversation);
  write_kept_on(all, conversation);
  return split_last_content(std::move(all.text), all.contents, all.last_start, all.role);
}

HistoryRequestContents kept_history_request_contents(records::Conversation& conversation) {
  std::shared_ptr<records::KeptMessagesText>& held = conversation.history_text.kept;
  records::KeptMessagesText kept = !held || !kept_text_holds(*held, conversation) ? fresh_kept_text(conversation)
                                   : held.use_count() == 1                         ? std::move(*held)
                                                                                   : *held;
  // Nothing is kept while it is brought up to date, so that a failure on the way leaves none.
  held.reset();
  write_kept_on(kept, conversation);
  held = std::make_shared<records::KeptMessagesText>(std::move(kept));
  return split_last_content(held->text, held->contents, held->last_start, held->role);
}

nlohmann::json history_to_contents(const records::Conversation& conversation) {
  WrittenContents written;
  write_history(conversation, written);
  return read_back(written);
}

nlohmann::json contents_with_written(const WrittenContents& written, const nlohmann::json& values) {
  json whole = read_back(written);
  if (values.is_array()) {
    for (const json& value : values) whole.push_back(value);
  }
  return whole;
}

std::expected<std::string, std::string> body_with_written_contents(std::string body, const WrittenContents& written) {
  if (written.empty()) return body;
  if (!body.starts_with(kContentsOpening)) return std::unexpected(std::string(kHistoryNotSpliced));
  const bool values_follow = body.size() > kContentsOpening.size() && body[kContentsOpening.size()] != ']';
  std::string out;
  out.reserve(body.size() + written.text.size() + 1);
  out += kContentsOpening;
  out += written.text;
  if (values_follow) out += ',';
  out.append(body, kContentsOpening.size());
  return out;
}

}  // namespace kavro::vertex
