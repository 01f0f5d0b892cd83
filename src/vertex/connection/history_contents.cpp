#include "vertex/connection/history_contents.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "records/json_text_members.hpp"
#include "records/json_text_reader.hpp"
#include "records/json_writer.hpp"
#include "records/message_role.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace message_role = records::message_role;

constexpr std::string_view kContentsOpening = R"({"contents":[)";

const std::string* text_member(const json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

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

// Writes contents one text part at a time: a part of the same role as the content before joins
// it, another role opens a new content.
class ContentsWriter {
 public:
  explicit ContentsWriter(WrittenContents& out) : out_(out) {}

  void part(std::string_view role, const RequestText& text) {
    std::string& out = out_.text;
    if (out_.count > 0 && role == role_) {
      out += R"(,{"text":)";
    } else {
      close();
      if (out_.count > 0) out += ',';
      last_start_ = out.size();
      out += R"({"parts":[{"text":)";
      role_ = role;
      ++out_.count;
    }
    append_string(out, text);
    out += '}';
  }

  // Ends the last content; the offset where it starts.
  std::size_t finish() {
    close();
    return last_start_;
  }

 private:
  void close() {
    if (out_.count == 0 || closed_ == out_.count) return;
    out_.text += R"(],"role":")";
    out_.text += role_;
    out_.text += R"("})";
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
  writer.part("user", {first, false});
  writer.part("model", {kSummaryAcknowledgement, false});
}

// Every content written; the offset where the last one starts.
std::size_t write_history(const records::Conversation& conversation, WrittenContents& out) {
  ContentsWriter writer(out);
  write_summary(writer, conversation.summary);
  const auto& messages = conversation.messages;
  const std::size_t skip =
      conversation.compacted >= messages.size() ? messages.size() : static_cast<std::size_t>(conversation.compacted);
  HistoryEntryReader reader;
  for (std::size_t i = skip; i < messages.size(); ++i) {
    const std::optional<HistoryEntry> entry = reader.read(messages[i]);
    if (!entry) continue;
    const std::string_view role = entry->role;
    if (role != message_role::kUser && role != message_role::kAssistant) continue;
    if (entry->text.empty()) continue;
    writer.part(role == message_role::kAssistant ? "model" : "user", entry->text);
  }
  return writer.finish();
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
  HistoryRequestContents out;
  WrittenContents& written = out.written;
  const std::size_t last_start = write_history(conversation, written);
  json last = json::array();
  if (!written.empty()) {
    last.push_back(records::read_json_text_or_discarded(std::string_view(written.text).substr(last_start)));
    written.text.resize(last_start == 0 ? 0 : last_start - 1);
    --written.count;
  }
  out.last = std::move(last);
  return out;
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
