/*
 * Turns values into compact JSON text at the end of the caller's buffer. Strings go through
 * walk_string, which checks UTF-8 and splits the text into plain stretches and escapes;
 * append_string writes the pieces and json_string_size counts them, so size and output agree.
 * value() recurses through arrays and objects, with open() and close() keeping the nesting budget.
 * A failure returns false up the whole call chain and leaves partial text in the buffer, which
 * write_json_value cuts off for its callers.
 */
#include "records/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "records/float_text.hpp"
#include "records/json_string_bytes.hpp"
#include "common/utf8.hpp"

namespace kavro::records {
namespace {

// The escape of a byte that JSON text does not hold as it is, written into `buffer`.
std::string_view escape_of(unsigned char c, char (&buffer)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      buffer[0] = '\\';
      buffer[1] = 'u';
      buffer[2] = '0';
      buffer[3] = '0';
      buffer[4] = kHex[c >> 4];
      buffer[5] = kHex[c & 0xF];
      return {buffer, 6};
    }
  }
}

// Walks `text` as the content of a JSON string: `plain(stretch)` for each stretch written as it
// stands and `escaped(escape)` for each byte written as an escape, in order. Plain stretches
// are skipped eight bytes at a time. False when `text` is not valid UTF-8.
template <class Plain, class Escaped>
bool walk_string(std::string_view text, Plain plain, Escaped escaped) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  // `run` marks the start of the plain stretch not yet handed on. For a"b the calls are plain(a),
  // escaped(\"), plain(b).
  auto run = p;
  char buffer[6];
  while (p < end) {
    // The length check comes first, so that a block of eight is never read past the end.
    if (end - p >= 8 && json_string_bytes::plain_block(p)) {
      p += 8;
      continue;
    }
    const unsigned char kind = json_string_bytes::kByteClass[*p];
    if (kind == 0) {
      ++p;
      continue;
    }
    if (kind == 2) {
      // A multi-byte character is written as it stands, so it stays in the current stretch; a
      // length of 0 means the sequence is not valid. Stretches before it may already have been
      // handed on.
      const std::size_t n = common::utf8_sequence_length(p, end);
      if (n == 0) return false;
      p += n;
      continue;
    }
    plain(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
    escaped(escape_of(*p, buffer));
    run = ++p;
  }
  // The last stretch has no escape after it to hand it on; it may be empty.
  plain(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
  return true;
}

// Appends `text` as a JSON string; false when it is not valid UTF-8.
bool append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  auto append = [&out](std::string_view piece) { out.append(piece); };
  // On failure the opening quote and any pieces already written stay in `out`.
  if (!walk_string(text, append, append)) return false;
  out.push_back('"');
  return true;
}

}  // namespace

bool JsonWriter::fail(std::string_view message) {
  // The first message is kept, so a later failure does not hide the cause.
  if (error_.empty()) error_ = message;
  return false;
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  // The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so 24
  // is enough here and in signed_integer().
  char buffer[24];
  out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonWriter::signed_integer(std::int64_t value) {
  char buffer[24];
  out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonWriter::floating(double value) {
  // JSON has no form for NaN or the infinities, so they are written as null.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  char buffer[kFloatTextCapacity];
  out_.append(buffer, format_float(value, buffer));
}

std::optional<std::size_t> json_string_size(std::string_view text) {
  // Starts at 2 for the quotes: a"b counts 2 + 1 + 2 + 1 = 6 bytes.
  std::size_t size = 2;
  auto count = [&size](std::string_view piece) { size += piece.size(); };
  if (!walk_string(text, count, count)) return std::nullopt;
  return size;
}

bool JsonWriter::string(std::string_view text) {
  return append_string(out_, text) || fail(kTextNotUtf8);
}

bool JsonWriter::path(const std::filesystem::path& path) {
  return append_string(out_, path.native()) || fail(kPathNotUtf8);
}

bool JsonWriter::value(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      null();
      return true;
    case Kind::boolean:
      boolean(value.get_ref<const bool&>());
      return true;
    case Kind::number_unsigned:
      unsigned_integer(value.get_ref<const std::uint64_t&>());
      return true;
    case Kind::number_integer:
      signed_integer(value.get_ref<const std::int64_t&>());
      return true;
    case Kind::number_float:
      floating(value.get_ref<const double&>());
      return true;
    case Kind::string:
      return string(value.get_ref<const std::string&>());
    case Kind::array: {
      // Each array or object takes one level, even when empty, and close() gives it back, so
      // siblings do not add up. From 128, 127 nested levels leave 1, and the next open() fails.
      if (!open('[')) return false;
      bool first = true;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) raw(',');
        first = false;
        // `this->` is needed because the parameter `value` hides the method.
        if (!this->value(element)) return false;
      }
      close(']');
      return true;
    }
    case Kind::object: {
      if (!open('{')) return false;
      bool first = true;
      // nlohmann's default object is a sorted map, so walking it gives the keys in byte order
      // without a sort.
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) raw(',');
        first = false;
        if (!string(key)) return false;
        raw(':');
        if (!this->value(member)) return false;
      }
      close('}');
      return true;
    }
    case Kind::binary: {
      // Never built by this system; written as the array of its bytes.
      if (!open('[')) return false;
      bool first = true;
      // The bytes are plain numbers from 0 to 255, so once open() has succeeded nothing here can
      // fail.
      for (const auto byte : value.get_ref<const nlohmann::json::binary_t&>()) {
        if (!first) raw(',');
        first = false;
        unsigned_integer(byte);
      }
      close(']');
      return true;
    }
  }
  return true;
}

}  // namespace kavro::records
