/*
 * Walks the map's JSON text once and hands each memory of a wanted chat to a visitor. The methods
 * nest as the file does, from the map through chats, entry and list down to one memory, and each
 * consumes exactly the value it was called for. A false from any depth ends the walk. Since
 * "version" may come after "chats", memories are handed over before the map is known to be
 * acceptable, so what the visitor holds is provisional until read_memory_map returns true.
 */
#include "vertex/memory_map/memory_map_reader.hpp"

#include <vector>

#include "records/json_reader.hpp"

namespace kavro::vertex::memory_map {
namespace {

using records::JsonNumber;
using records::JsonReader;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One pass over the map's text. Each member's key is looked at before its value is read (the
// reader's key lasts until the next read); values of another kind than the one used are
// checked and skipped.
class MapWalk {
 public:
  // The visitor is held by reference and must outlive the walk.
  MapWalk(std::string_view text, MemoryMapVisitor& visitor) : reader_(text), visitor_(visitor) {}

  bool run() {
    bool chats_seen = false;
    bool version_three = false;
    if (reader_.peek() != '{') return false;
    bool first = true;
    bool has = false;
    std::string_view key;
    if (!reader_.begin_object("a map")) return false;
    while (reader_.next_key(first, has, key) && has) {
      const bool chats = key == "chats";
      const bool version = key == "version";
      if (!reader_.object_colon()) return false;
      if (chats) {
        // Called for the first "chats" too, when there is nothing to drop. If a second one is a
        // number, the earlier memories are dropped and chats_seen turns false, so the whole map is
        // refused.
        visitor_.forget_all();
        chats_seen = reader_.peek() == '{';
        if (!(chats_seen ? read_chats() : reader_.skip_value())) return false;
      } else if (version) {
        // The later value decides: a "version" of 3 followed by one of "x" leaves this false.
        version_three = false;
        if (!read_version(version_three)) return false;
      } else if (!reader_.skip_value()) {
        return false;
      }
    }
    // The loop ends the same way after the last key and after an error; ok() tells them apart.
    // Both flags are tested only here because the two members may come in either order.
    return reader_.ok() && reader_.end_object() && reader_.finish() && chats_seen && version_three;
  }

 private:
  bool read_version(bool& three) {
    const int c = reader_.peek();
    // A value that is no number is skipped with success, leaving `three` as the caller set it;
    // only malformed text fails here.
    if (c != '-' && (c < '0' || c > '9')) return reader_.skip_value();
    JsonNumber number;
    if (!reader_.read_number(number, "a number")) return false;
    three = number.kind == JsonNumber::Kind::unsigned_integer && number.unsigned_value == 3;
    return true;
  }

  bool read_chats() {
    bool first = true;
    bool has = false;
    std::string_view key;
    if (!reader_.begin_object("a map")) return false;
    while (reader_.next_key(first, has, key) && has) {
      // Copied, because the key's view ends with the next read while the name is needed for every
      // memory of the entry.
      chat_.assign(key);
      if (!reader_.object_colon()) return false;
      if (!visitor_.wants(chat_)) {
        if (!reader_.skip_value()) return false;
        continue;
      }
      // An entry replaces an earlier one of the same chat even when it is not an object and yields
      // no memories.
      visitor_.forget(chat_);
      if (!(reader_.peek() == '{' ? read_entry() : reader_.skip_value())) return false;
    }
    return reader_.ok() && reader_.end_object();
  }

  bool read_entry() {
    bool first = true;
    bool has = false;
    std::string_view key;
    if (!reader_.begin_object("a map")) return false;
    while (reader_.next_key(first, has, key) && has) {
      const bool memories = key == "memories";
      if (!reader_.object_colon()) return false;
      if (!memories) {
        if (!reader_.skip_value()) return false;
        continue;
      }
      // Covers a repeated list inside one entry: after "memories" with m1 and m2, a second
      // "memories" with m3 leaves only m3 counting.
      visitor_.forget(chat_);
      if (!(reader_.peek() == '[' ? read_memories() : reader_.skip_value())) return false;
    }
    return reader_.ok() && reader_.end_object();
  }

  bool read_memories() {
    bool first = true;
    bool has = false;
    if (!reader_.begin_array("a sequence")) return false;
    while (reader_.next_element(first, has) && has) {
      if (reader_.peek() != '{') {
        if (!reader_.skip_value()) return false;
        continue;
      }
      if (!read_memory()) return false;
      // Handed over only after the whole object is read, since a later member may still override
      // an earlier one. The next read_memory reuses the buffers behind these views.
      visitor_.memory(chat_, fields());
    }
    return reader_.ok() && reader_.end_array();
  }

  bool read_memory() {
    // Everything from the previous memory is reset here, or a missing member would show the value
    // of the memory before it.
    superseded_ = false;
    confidence_.reset();
    has_text_ = has_kind_ = false;
    topic_count_ = 0;
    bool first = true;
    bool has = false;
    std::string_view key;
    if (!reader_.begin_object("a map")) return false;
    while (reader_.next_key(first, has, key) && has) {
      const Member member = member_of(key);
      if (!reader_.object_colon()) return false;
      const int c = reader_.peek();
      bool read = true;
      // The next character decides whether the value has the usable kind; another kind is skipped
      // rather than failing the walk. Each case first clears its own member, so "confidence" of
      // 0.9 followed by "high" ends as absent.
      switch (member) {
        case Member::superseded:
          superseded_ = false;
          read = c == 't' || c == 'f' ? reader_.read_bool(superseded_) : reader_.skip_value();
          break;
        case Member::confidence:
          confidence_.reset();
          read = c == '-' || (c >= '0' && c <= '9') ? read_confidence() : reader_.skip_value();
          break;
        case Member::text:
          has_text_ = c == '"';
          read = has_text_ ? read_text(text_buffer_, text_) : reader_.skip_value();
          break;
        case Member::kind:
          has_kind_ = c == '"';
          read = has_kind_ ? read_text(kind_buffer_, kind_) : reader_.skip_value();
          break;
        case Member::topics:
          topic_count_ = 0;
          read = c == '[' ? read_topics() : reader_.skip_value();
          break;
        case Member::other:
          read = reader_.skip_value();
          break;
      }
      if (!read) return false;
    }
    return reader_.ok() && reader_.end_object();
  }

  // A text member ahead, as a view into the map's text, or into `buffer` when it holds escapes.
  bool read_text(std::string& buffer, std::string_view& view) {
    // The caller has already seen the opening quote; this steps past it, as parse_string starts
    // after it.
    reader_.bump();
    return reader_.parse_string(buffer, view);
  }

  bool read_confidence() {
    JsonNumber number;
    if (!reader_.read_number(number, "a number")) return false;
    // Every kind of number becomes a double, so an integer beyond 2^53 may be rounded.
    switch (number.kind) {
      case JsonNumber::Kind::unsigned_integer: confidence_ = static_cast<double>(number.unsigned_value); break;
      case JsonNumber::Kind::negative_integer: confidence_ = static_cast<double>(number.negative_value); break;
      case JsonNumber::Kind::floating: confidence_ = number.float_value; break;
    }
    return true;
  }

  // The text elements go to reused buffers; other elements are checked and dropped.
  bool read_topics() {
    bool first = true;
    bool has = false;
    if (!reader_.begin_array("a sequence")) return false;
    while (reader_.next_element(first, has) && has) {
      if (reader_.peek() != '"') {
        if (!reader_.skip_value()) return false;
        continue;
      }
      // Strings are added only when the list is longer than any before. After a memory with 3
      // topics, one with 1 topic overwrites the first string and leaves the other two unused.
      if (topic_count_ == topics_.size()) topics_.emplace_back();
      if (!reader_.read_string(topics_[topic_count_])) return false;
      ++topic_count_;
    }
    return reader_.ok() && reader_.end_array();
  }

  // Lets the key be settled before the colon is read, when its view may end.
  enum class Member { superseded, confidence, text, kind, topics, other };
  static Member member_of(std::string_view key) {
    if (key == "superseded") return Member::superseded;
    if (key == "confidence") return Member::confidence;
    if (key == "text") return Member::text;
    if (key == "kind") return Member::kind;
    if (key == "topics") return Member::topics;
    return Member::other;
  }

  MemoryFields fields() const {
    MemoryFields out;
    out.superseded = superseded_;
    out.confidence = confidence_;
    if (has_text_) out.text = text_;
    // When the view starts at the buffer, the text was unescaped into it and will be overwritten;
    // otherwise it points into the map's text.
    out.text_lasts = has_text_ && text_.data() != text_buffer_.data();
    if (has_kind_) out.kind = kind_;
    // Spans topic_count_ strings, not the whole vector, which may still hold topics of earlier
    // memories.
    out.topics = std::span<const std::string>(topics_.data(), topic_count_);
    return out;
  }

  JsonReader reader_;
  MemoryMapVisitor& visitor_;
  // The current chat and memory; the buffers keep their room from one memory to the next.
  std::string chat_;
  bool superseded_ = false;
  std::optional<double> confidence_;
  bool has_text_ = false;
  std::string_view text_;
  std::string text_buffer_;
  bool has_kind_ = false;
  std::string_view kind_;
  std::string kind_buffer_;
  std::vector<std::string> topics_;
  // How many strings at the front of topics_ belong to the current memory; never more than its
  // size.
  std::size_t topic_count_ = 0;
};

}  // namespace

bool read_memory_map(std::string_view text, MemoryMapVisitor& visitor) {
  // A byte order mark at the start is read past, as the loader does.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  MapWalk walk(text, visitor);
  if (walk.run()) return true;
  // Memories may have been handed over before the failure showed, so the visitor is told to drop
  // them.
  visitor.forget_all();
  return false;
}

}  // namespace kavro::vertex::memory_map
