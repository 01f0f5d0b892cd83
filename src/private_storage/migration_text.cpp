#include "private_storage/migration_text.hpp"

#include "common/fail.hpp"
#include "private_storage/migration_merge.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <vector>

namespace kavro::private_storage {
namespace {

using common::fail;

enum class Copied { done, unreadable, unwritable };

// The text is copied straight from the reader to the writer, without a tree: scalars as they
// are read, arrays element by element, and an object's members each written into its level's
// buffers as read, then put in byte order of their keys (the later of equal keys kept).
class CanonicalCopy {
 public:
  explicit CanonicalCopy(std::string_view bytes) : reader_(bytes) {}

  Copied copy(std::string& out) {
    if (reader_.peek() == '{') {
      // The outer object's members stand in its buffer until they are ordered: about the size of
      // the text, sized once rather than grown and copied step by step.
      levels_.emplace_back().values.reserve(reader_.text().size());
    }
    records::JsonWriter writer(out);
    const Copied copied = value(writer, 0);
    return copied != Copied::done || reader_.finish() ? copied : Copied::unreadable;
  }

 private:
  struct Member {
    std::size_t key_at;
    std::size_t key_size;
    std::size_t value_at;
    std::size_t value_size;
  };

  // The buffers of the object being read at one depth. Only one object of each depth is read at
  // a time, so each depth's buffers serve every object there, one after another.
  struct Level {
    std::string keys;
    std::string values;
    std::vector<Member> members;
  };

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
        records::JsonNumber number;
        if (!reader_.read_number(number, "a value")) return Copied::unreadable;
        switch (number.kind) {
          case records::JsonNumber::Kind::unsigned_integer: writer.unsigned_integer(number.unsigned_value); break;
          case records::JsonNumber::Kind::negative_integer: writer.signed_integer(number.negative_value); break;
          case records::JsonNumber::Kind::floating: writer.floating(number.float_value); break;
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
    level.values.clear();
    level.members.clear();
    records::JsonWriter members(level.values, depth + 1);
    bool first = true;
    bool has = false;
    std::string_view key;
    while (reader_.next_key(first, has, key) && has) {
      Member member{level.keys.size(), key.size(), 0, 0};
      level.keys.append(key);
      if (!reader_.object_colon()) return Copied::unreadable;
      member.value_at = level.values.size();
      if (const Copied copied = value(members, depth + 1); copied != Copied::done) return copied;
      member.value_size = level.values.size() - member.value_at;
      level.members.push_back(member);
    }
    if (!reader_.ok() || !reader_.end_object()) return Copied::unreadable;

    const std::string_view keys = level.keys;
    const auto key_of = [keys](const Member& member) { return keys.substr(member.key_at, member.key_size); };
    // Equal keys stay in the order read (their keys' places grow with it), so the last of each
    // run of equal keys is the one kept.
    std::sort(level.members.begin(), level.members.end(), [&](const Member& a, const Member& b) {
      const int order = key_of(a).compare(key_of(b));
      return order != 0 ? order < 0 : a.key_at < b.key_at;
    });
    if (!writer.open('{')) return Copied::unwritable;
    const std::string_view values = level.values;
    bool written_any = false;
    for (std::size_t i = 0; i < level.members.size(); ++i) {
      const Member& member = level.members[i];
      if (i + 1 < level.members.size() && key_of(level.members[i + 1]) == key_of(member)) continue;
      if (written_any) writer.raw(',');
      written_any = true;
      if (!writer.string(key_of(member))) return Copied::unwritable;
      writer.raw(':');
      writer.raw(values.substr(member.value_at, member.value_size));
    }
    writer.close('}');
    return Copied::done;
  }

  records::JsonReader reader_;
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
