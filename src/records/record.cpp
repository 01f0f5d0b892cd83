/*
 * Drives the writing and reading of any record from its table of fields, with the record passed as
 * an untyped pointer and each member handled by its field's codec. A record goes to JSON text
 * through write or to a JSON value through to_value, and comes back through read_text or
 * read_value. The constructor prepares the keys and messages these share. Failures travel as a
 * false return while the reader, writer or context holds the message, which the functions in
 * `detail` turn into the caller's result.
 */
#include "records/record.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "records/read_errors.hpp"
#include "records/record_table.hpp"

namespace kavro::records {
namespace {

// A 65th field would need a shift by 64, which is undefined for a 64-bit integer, so the
// constructor refuses larger tables.
constexpr std::size_t kMaxFields = 64;  // fields seen are tracked in one 64-bit mask

bool must_be_in_object(const FieldSpec& field) { return field.presence == Presence::required; }
// This is narrower than being optional in an object: a field of some other presence may be missing
// there, yet must have its place in an array. Object-only fields need no mention, since the array
// loops stop before them.
bool may_end_array_before(const FieldSpec& field) {
  return field.presence == Presence::defaulted || field.presence == Presence::omitted_when_absent;
}

}  // namespace

RecordTable::RecordTable(std::string_view name, Undeclared undeclared, std::initializer_list<FieldSpec> fields)
    : name_(name), undeclared_(undeclared), fields_(fields) {
  if (fields_.size() > kMaxFields) {
    std::fputs("a record table holds at most 64 fields\n", stderr);
    std::abort();
  }
  while (array_fields_ < fields_.size() && fields_[array_fields_].presence != Presence::object_only) ++array_fields_;
  // array_fields_ now counts the fields ahead of the first object-only one. An ordinary field
  // after that point would have no position in the array form, so such a table stops the program
  // when it is built.
  for (std::size_t i = array_fields_; i < fields_.size(); ++i) {
    if (fields_[i].presence != Presence::object_only) {
      std::fputs("a record table lists its object-only fields last\n", stderr);
      std::abort();
    }
  }
  keys_.reserve(fields_.size());
  written_keys_.reserve(fields_.size());
  for (const auto& field : fields_) {
    std::string written;
    JsonWriter writer(written);
    // Each key is escaped and given its colon once here, so that writing a record merely copies
    // the finished bytes.
    writer.string(field.key);
    written.push_back(':');
    written_keys_.push_back(std::move(written));
    keys_.push_back(field.key);
  }
  sorted_fields_.resize(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) sorted_fields_[i] = i;
  // Sorts indexes rather than the fields, because the declared order still decides the array form
  // and the unsorted output.
  std::sort(sorted_fields_.begin(), sorted_fields_.end(),
            [this](std::size_t a, std::size_t b) { return fields_[a].key < fields_[b].key; });
  expected_ = fmt::format("struct {}", name_);
  expected_length_ = fmt::format("struct {} with {} element{}", name_, array_fields_, array_fields_ == 1 ? "" : "s");
}

std::optional<std::size_t> RecordTable::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return i;
  }
  return std::nullopt;
}

bool RecordTable::write(const void* record, JsonWriter& writer) const {
  if (writer.record_members_sorted()) return write_sorted(record, writer);
  if (!writer.open('{')) return false;
  auto* mutable_record = const_cast<void*>(record);  // only read
  bool first = true;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const void* member = fields_[i].member(mutable_record);
    // Fields without an `absent` test are always written. The comma waits until a member is known
    // to be written, so skipped fields leave no stray separator.
    if (fields_[i].absent && fields_[i].absent(member)) continue;
    if (!first) writer.raw(',');
    first = false;
    writer.raw(written_keys_[i]);
    if (!fields_[i].codec->write(member, writer)) return false;
  }
  if (undeclared_.policy == UndeclaredKeys::keep) {
    // Kept keys are written after the declared ones, so that they survive a round trip.
    for (const auto& [key, value] : *undeclared_.metadata(mutable_record)) {
      // Reading never files a declared key under the kept ones, but other code may have put one
      // there; skipping it prevents the same key from appearing twice.
      if (find(key)) continue;
      if (!first) writer.raw(',');
      first = false;
      if (!writer.string(key)) return false;
      writer.raw(':');
      if (!writer.value(value.get())) return false;
    }
  }
  writer.close('}');
  return true;
}

// The members as the record's JSON value holds them: declared fields and kept undeclared keys
// together, in ascending byte order of the keys, each written as to_value would convert it.
bool RecordTable::write_sorted(const void* record, JsonWriter& writer) const {
  auto* mutable_record = const_cast<void*>(record);  // only read
  const Metadata* kept = undeclared_.policy == UndeclaredKeys::keep ? undeclared_.metadata(mutable_record) : nullptr;
  if (!writer.open('{')) return false;
  // Without kept keys both iterators are value-initialized and compare equal, so the merge below
  // finds nothing to add.
  auto undeclared = kept ? kept->begin() : Metadata::const_iterator();
  const auto undeclared_end = kept ? kept->end() : Metadata::const_iterator();
  bool first = true;
  auto separate = [&] {
    if (!first) writer.raw(',');
    first = false;
  };
  // Kept keys that a field declares are not written: the field's value stands under that key.
  auto write_undeclared_before = [&](const std::string_view* key) {
    // One step of a merge of two sorted sequences, relying on the metadata being iterated in
    // ascending key order. With fields b and d and kept keys a, c and d, the output is a, b, c, d,
    // the last being the field. The iterator is shared between calls, so each kept key is visited
    // once.
    for (; undeclared != undeclared_end && (key == nullptr || undeclared->first < *key); ++undeclared) {
      if (find(undeclared->first)) continue;
      separate();
      if (!writer.string(undeclared->first)) return false;
      writer.raw(':');
      if (!writer.value(undeclared->second.get())) return false;
    }
    return true;
  };
  for (const std::size_t i : sorted_fields_) {
    const FieldSpec& field = fields_[i];
    const void* member = field.member(mutable_record);
    if (field.absent && field.absent(member)) continue;
    if (!write_undeclared_before(&field.key)) return false;
    separate();
    writer.raw(written_keys_[i]);
    if (!field.codec->write(member, writer)) return false;
  }
  // A null key means no upper limit, which flushes the kept keys that sort after the last written
  // field.
  if (!write_undeclared_before(nullptr)) return false;
  writer.close('}');
  return true;
}

bool RecordTable::to_value(const void* record, nlohmann::json& out, ValueContext& context) const {
  // Each record takes one level of the nesting budget and gives it back at the end. Failure paths
  // skip leave(), as the error ends the whole conversion and the context is dropped.
  if (!context.enter()) return false;
  out = nlohmann::json::object();
  auto& object = out.get_ref<nlohmann::json::object_t&>();
  auto* mutable_record = const_cast<void*>(record);  // only read
  for (const auto& field : fields_) {
    const void* member = field.member(mutable_record);
    if (field.absent && field.absent(member)) continue;
    auto& slot = object[std::string(field.key)];
    if (!field.codec->to_value(member, slot, context)) return false;
  }
  if (undeclared_.policy == UndeclaredKeys::keep) {
    for (const auto& [key, value] : *undeclared_.metadata(mutable_record)) {
      if (find(key)) continue;
      if (!context.check_depth(value.get())) return false;
      object[key] = value.get();
    }
  }
  context.leave();
  return true;
}

bool RecordTable::read_text(void* record, JsonReader& reader) const {
  const int c = reader.peek();
  // A table that keeps undeclared keys has no array form, so '[' falls through to the invalid type
  // failure below.
  if (c == '[' && undeclared_.policy != UndeclaredKeys::keep) {
    // The array form: the fields by position.
    if (!reader.enter()) return false;
    reader.bump();
    bool first = true;
    bool has = false;
    for (std::size_t i = 0; i < array_fields_; ++i) {
      if (!reader.next_element(first, has)) return false;
      if (!has) {
        // The member keeps the value it already had, and the loop goes on, since a later field may
        // still be required. With required, defaulted and required fields, an array of one element
        // passes position 1 and fails at 2 with "invalid length 2".
        if (may_end_array_before(fields_[i])) continue;
        return reader.fail_struct(invalid_length(i, expected_length_), ']');
      }
      if (!fields_[i].codec->read_text(fields_[i].member(record), reader)) return false;
    }
    return reader.end_array();
  }
  if (c != '{') return reader.fail_invalid_type(expected_);
  if (!reader.enter()) return false;
  reader.bump();
  std::uint64_t seen = 0;
  bool first = true;
  bool has = false;
  std::string_view key;
  std::size_t expected_next = 0;  // written texts hold the keys in declared order
  while (reader.next_key(first, has, key) && has) {
    // Tries the field after the last match before searching. For fields id, name, status and a
    // text holding id and status, the guess "name" misses, find() returns 2, and the next guess
    // would be 3, past the end.
    const auto index = expected_next < keys_.size() && keys_[expected_next] == key
                           ? std::optional<std::size_t>(expected_next)
                           : find(key);
    if (index) expected_next = *index + 1;
    if (!index) {
      switch (undeclared_.policy) {
        case UndeclaredKeys::refuse:
          return reader.fail_struct(unknown_field(key, keys_), '}');
        case UndeclaredKeys::skip:
          if (!reader.object_colon() || !reader.skip_value()) return false;
          continue;
        case UndeclaredKeys::keep: {
          // The key is a view filled in by the reader, so the name is copied before the reader
          // moves on to the value.
          std::string kept(key);
          if (!reader.object_colon()) return false;
          nlohmann::json value;
          if (!reader.read_value(value)) return false;
          (*undeclared_.metadata(record))[std::move(kept)] = JsonValue(std::move(value));
          continue;
        }
      }
    }
    const std::uint64_t bit = std::uint64_t{1} << *index;
    // Repeats are refused for declared fields alone. A repeated kept key overwrites the earlier
    // value, and a repeated skipped key is dropped again.
    if (seen & bit) return reader.fail_struct(duplicate_field(key), '}');
    seen |= bit;
    const auto& field = fields_[*index];
    if (!reader.object_colon() || !field.codec->read_text(field.member(record), reader)) return false;
  }
  // The loop also ends when next_key fails, and that error must not be replaced by one about a
  // missing field.
  if (!reader.ok()) return false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!(seen & (std::uint64_t{1} << i)) && must_be_in_object(fields_[i])) {
      return reader.fail_struct(missing_field(fields_[i].key), '}');
    }
  }
  return reader.end_object();
}

// With `take` set, kept values are moved out of `value`, so the caller must not rely on its
// contents afterwards, even after a failure.
bool RecordTable::read_value(void* record, nlohmann::json& value, bool take, ValueContext& context) const {
  if (value.is_array() && undeclared_.policy != UndeclaredKeys::keep) {
    if (!context.enter()) return false;
    auto& elements = value.get_ref<nlohmann::json::array_t&>();
    for (std::size_t i = 0; i < array_fields_; ++i) {
      if (i >= elements.size()) {
        if (may_end_array_before(fields_[i])) continue;
        return context.fail(invalid_length(i, expected_length_));
      }
      if (!fields_[i].codec->read_value(fields_[i].member(record), elements[i], take, context)) return false;
    }
    // Surplus elements are noticed after the fields have been read, so the record is already
    // filled when this fails.
    if (elements.size() > array_fields_) {
      return context.fail(invalid_length(elements.size(), "fewer elements in array"));
    }
    context.leave();
    return true;
  }
  if (!value.is_object()) return context.fail(detail::invalid_type_of(value, expected_));
  if (!context.enter()) return false;
  std::uint64_t seen = 0;
  // Keys of a JSON object are unique, so unlike read_text this needs no duplicate check; the mask
  // serves just the search for missing fields.
  for (auto& [key, member] : value.get_ref<nlohmann::json::object_t&>()) {
    const auto index = find(key);
    if (!index) {
      switch (undeclared_.policy) {
        case UndeclaredKeys::refuse:
          return context.fail(unknown_field(key, keys_));
        case UndeclaredKeys::skip:
          // Dropped, but held to the same nesting budget as in text.
          if (!context.check_depth(member)) return false;
          continue;
        case UndeclaredKeys::keep: {
          if (!context.check_depth(member)) return false;
          (*undeclared_.metadata(record))[key] = take ? JsonValue(std::move(member)) : JsonValue(member);
          continue;
        }
      }
    }
    seen |= std::uint64_t{1} << *index;
    const auto& field = fields_[*index];
    if (!field.codec->read_value(field.member(record), member, take, context)) return false;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!(seen & (std::uint64_t{1} << i)) && must_be_in_object(fields_[i])) {
      return context.fail(missing_field(fields_[i].key));
    }
  }
  context.leave();
  return true;
}

std::optional<std::size_t> field_index(const RecordTable& table, std::string_view key) { return table.find(key); }

namespace detail {

Status write_record(const RecordTable& table, const void* record, std::string& out, int enclosing) {
  const std::size_t mark = out.size();
  JsonWriter writer(out, enclosing);
  if (table.write(record, writer)) return {};
  // Cuts off the partial record, leaving `out` with what it held before the call.
  out.resize(mark);
  return std::unexpected(writer.error());
}

Status write_record_sorted(const RecordTable& table, const void* record, std::string& out, int enclosing) {
  const std::size_t mark = out.size();
  JsonWriter writer(out, enclosing);
  // Has to be set before write(), which looks at it first to choose the sorted path.
  writer.sort_record_members();
  if (table.write(record, writer)) return {};
  out.resize(mark);
  return std::unexpected(writer.error());
}

std::expected<nlohmann::json, std::string> record_to_value(const RecordTable& table, const void* record,
                                                           int enclosing) {
  nlohmann::json out;
  ValueContext context(enclosing);
  if (table.to_value(record, out, context)) return out;
  return std::unexpected(std::move(context.error));
}

Status record_from_text(const RecordTable& table, void* record, std::string_view text, int enclosing) {
  JsonReader reader(text, enclosing);
  // Members are filled as they are read, so after a failure the record may hold a mix of old and
  // new values and should be discarded.
  if (table.read_text(record, reader) && reader.finish()) return {};
  return std::unexpected(reader.error_text());
}

Status record_from_value(const RecordTable& table, void* record, nlohmann::json& value, bool take, int enclosing) {
  ValueContext context(enclosing);
  if (table.read_value(record, value, take, context)) return {};
  return std::unexpected(std::move(context.error));
}

}  // namespace detail
}  // namespace kavro::records
