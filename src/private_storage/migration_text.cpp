#include "private_storage/migration_text.hpp"

#include "common/fail.hpp"
#include "private_storage/migration_merge.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace kavro::private_storage {
namespace {

using common::fail;

enum class Copied { done, unreadable, unwritable };

// The text is copied straight from the reader to the writer, without a tree: scalars as they
// are read, arrays element by element, and an object's members each written into its level's
// buffer as read, then put in byte order of their keys (the later of equal keys kept).
//
// What the reader has checked is not checked again: a string or key without escapes is valid
// UTF-8 without a quote, backslash or control character, so its text between its quotes stands
// as the writer writes it; so does an integer's (no sign but a minus, no leading zero).
class CanonicalCopy {
 public:
  explicit CanonicalCopy(std::string_view bytes) : reader_(bytes), text_(bytes) {}

  Copied copy(std::string& out) {
    if (reader_.peek() == '{') {
      // The outer object's members stand in its buffer until they are ordered: about the size of
      // the text, sized once rather than grown and copied step by step.
      levels_.emplace_back().members.reserve(text_.size());
    }
    records::JsonWriter writer(out);
    const Copied copied = value(writer, 0);
    return copied != Copied::done || reader_.finish() ? copied : Copied::unreadable;
  }

 private:
  // A member as read: its key (in the text, or in its level's `keys` when it held escapes) and
  // its written text, `"key":value`, in its level's `members`.
  struct Member {
    std::size_t key_at;
    std::size_t key_size;
    bool key_in_text;
    std::size_t written_at;
    std::size_t written_size;
  };

  // The buffers of the object being read at one depth. Only one object of each depth is read at
  // a time, so each depth's buffers serve every object there, one after another.
  struct Level {
    std::string keys;
    std::string members;
    std::vector<Member> read;
  };

  // Whether `part` lies within the text read (not in a buffer of decoded escapes).
  bool in_text(std::string_view part) const {
    return std::less_equal<const char*>()(text_.data(), part.data()) &&
           std::less_equal<const char*>()(part.data(), text_.data() + text_.size());
  }

  // The value ahead, written through `writer`; `depth` counts the arrays and objects around it.
  Copied value(records::JsonWriter& writer, int depth) {
    switch (reader_.peek()) {
      case '{':
        return object(writer, depth);
      case '[': {
        if (!reader_.begin_array("a sequence")) return Copied::unreadable;
        if (!writer.open('[')) return Copied::unwritable;
        bool first = true;
        bool has = false;
        bool written_any = false;
        while (reader_.next_element(first, has) && has) {
          if (written_any) writer.raw(',');
          written_any = true;
          if (const Copied copied = value(writer, depth + 1); copied != Copied::done) return copied;
        }
        if (!reader_.ok() || !reader_.end_array()) return Copied::unreadable;
        writer.close(']');
        return Copied::done;
      }
      case '"': {
        reader_.bump();
        std::string_view text;
        if (!reader_.parse_string(string_buffer_, text)) return Copied::unreadable;
        if (in_text(text)) {
          writer.raw(text_.substr(reader_.index() - text.size() - 2, text.size() + 2));
          return Copied::done;
        }
        return writer.string(text) ? Copied::done : Copied::unwritable;
      }
      case 'n': {
        bool was_null = false;
        if (!reader_.read_null(was_null)) return Copied::unreadable;
        writer.null();
        return Copied::done;
      }
      case 't':
      case 'f': {
        bool flag = false;
        if (!reader_.read_bool(flag)) return Copied::unreadable;
        writer.boolean(flag);
        return Copied::done;
      }
      default: {
        // Anything else that is not a number fails here, as reading a value fails on it.
        const std::size_t start = reader_.index();
        records::JsonNumber number;
        if (!reader_.read_number(number, "a value")) return Copied::unreadable;
        if (number.kind == records::JsonNumber::Kind::floating) {
          writer.floating(number.float_value);
        } else {
          writer.raw(text_.substr(start, reader_.index() - start));
        }
        return Copied::done;
      }
    }
  }

  Copied object(records::JsonWriter& writer, int depth) {
    if (!reader_.begin_object("a map")) return Copied::unreadable;
    const auto at = static_cast<std::size_t>(depth);
    if (levels_.size() <= at) levels_.resize(at + 1);
    // A deque: the deeper levels added while this object is read leave this reference valid.
    Level& level = levels_[at];
    level.keys.clear();
    level.members.clear();
    level.read.clear();
    records::JsonWriter members(level.members, depth + 1);
    bool first = true;
    bool has = false;
    std::string_view key;
    while (reader_.next_key(first, has, key) && has) {
      Member member{0, key.size(), in_text(key), level.members.size(), 0};
      if (member.key_in_text) {
        member.key_at = static_cast<std::size_t>(key.data() - text_.data());
        members.raw(text_.substr(member.key_at - 1, key.size() + 2));
      } else {
        member.key_at = level.keys.size();
        level.keys.append(key);
        if (!members.string(key)) return Copied::unwritable;
      }
      members.raw(':');
      if (!reader_.object_colon()) return Copied::unreadable;
      if (const Copied copied = value(members, depth + 1); copied != Copied::done) return copied;
      member.written_size = level.members.size() - member.written_at;
      level.read.push_back(member);
    }
    if (!reader_.ok() || !reader_.end_object()) return Copied::unreadable;

    const auto key_of = [&](const Member& member) {
      return (member.key_in_text ? text_ : std::string_view(level.keys)).substr(member.key_at, member.key_size);
    };
    // Equal keys stay in the order read, so the last of each run of equal keys is the one kept.
    std::sort(level.read.begin(), level.read.end(), [&](const Member& a, const Member& b) {
      const int order = key_of(a).compare(key_of(b));
      return order != 0 ? order < 0 : a.written_at < b.written_at;
    });
    if (!writer.open('{')) return Copied::unwritable;
    const std::string_view written = level.members;
    bool written_any = false;
    for (std::size_t i = 0; i < level.read.size(); ++i) {
      const Member& member = level.read[i];
      if (i + 1 < level.read.size() && key_of(level.read[i + 1]) == key_of(member)) continue;
      if (written_any) writer.raw(',');
      written_any = true;
      writer.raw(written.substr(member.written_at, member.written_size));
    }
    writer.close('}');
    return Copied::done;
  }

  records::JsonReader reader_;
  const std::string_view text_;
  std::deque<Level> levels_;
  std::string string_buffer_;
};

}  // namespace

std::expected<std::string, std::string> migration_legacy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  switch (CanonicalCopy(bytes).copy(out)) {
    case Copied::done: return out;
    case Copied::unreadable: return fail("KAVRO_LEGACY_JSON_INVALID");
    case Copied::unwritable:
      // The text is refused as a whole first, as it would be read whole before it is written.
      if (!migration_parse_json(bytes)) return fail("KAVRO_LEGACY_JSON_INVALID");
      return fail("KAVRO_MIGRATION_SERIALIZATION");
  }
  return fail("KAVRO_MIGRATION_SERIALIZATION");
}

}  // namespace kavro::private_storage
