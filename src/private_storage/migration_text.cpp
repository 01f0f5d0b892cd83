#include "private_storage/migration_text.hpp"

#include "common/fail.hpp"
#include "private_storage/migration_merge.hpp"
#include "records/json_reader.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <utility>

namespace kavro::private_storage {
namespace {

using common::fail;

enum class Copied { done, unreadable, unwritable };

// Copies the value ahead of `reader` to `writer`: with `by_element`, an array one element at a
// time; anything else read whole into `tree` (reused from value to value) and written from it.
Copied copy_value(records::JsonReader& reader, records::JsonWriter& writer, nlohmann::json& tree, bool by_element) {
  if (by_element && reader.peek() == '[') {
    if (!reader.begin_array("a sequence")) return Copied::unreadable;
    if (!writer.open('[')) return Copied::unwritable;
    bool first = true;
    bool has = false;
    bool written_any = false;
    while (reader.next_element(first, has) && has) {
      if (written_any) writer.raw(',');
      written_any = true;
      if (const Copied copied = copy_value(reader, writer, tree, false); copied != Copied::done) return copied;
    }
    if (!reader.ok() || !reader.end_array()) return Copied::unreadable;
    writer.close(']');
    return Copied::done;
  }
  if (!reader.read_value(tree)) return Copied::unreadable;
  return writer.value(tree) ? Copied::done : Copied::unwritable;
}

// The members of an outer object, each written on its own into `scratch` in the order read;
// `members` holds each key's place there, in byte order of the keys, the later of equal keys kept.
Copied copy_members(records::JsonReader& reader, std::string& scratch,
                    std::map<std::string, std::pair<std::size_t, std::size_t>>& members) {
  if (!reader.begin_object("a map")) return Copied::unreadable;
  nlohmann::json tree;
  bool first = true;
  bool has = false;
  std::string_view key;
  while (reader.next_key(first, has, key) && has) {
    auto& place = members[std::string(key)];
    if (!reader.object_colon()) return Copied::unreadable;
    const std::size_t start = scratch.size();
    records::JsonWriter writer(scratch, 1);
    if (const Copied copied = copy_value(reader, writer, tree, true); copied != Copied::done) return copied;
    place = {start, scratch.size() - start};
  }
  return reader.ok() && reader.end_object() ? Copied::done : Copied::unreadable;
}

Copied copy_text(std::string_view bytes, std::string& out) {
  records::JsonReader reader(bytes);
  if (reader.peek() != '{') {
    nlohmann::json tree;
    records::JsonWriter writer(out);
    const Copied copied = copy_value(reader, writer, tree, true);
    return copied != Copied::done || reader.finish() ? copied : Copied::unreadable;
  }
  std::string scratch;
  scratch.reserve(bytes.size());
  std::map<std::string, std::pair<std::size_t, std::size_t>> members;
  if (const Copied copied = copy_members(reader, scratch, members); copied != Copied::done) return copied;
  if (!reader.finish()) return Copied::unreadable;
  records::JsonWriter writer(out);
  if (!writer.open('{')) return Copied::unwritable;
  bool written_any = false;
  for (const auto& [key, place] : members) {
    if (written_any) writer.raw(',');
    written_any = true;
    if (!writer.string(key)) return Copied::unwritable;
    writer.raw(':');
    writer.raw(std::string_view(scratch).substr(place.first, place.second));
  }
  writer.close('}');
  return Copied::done;
}

}  // namespace

std::expected<std::string, std::string> migration_legacy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  switch (copy_text(bytes, out)) {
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
