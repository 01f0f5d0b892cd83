#include "records/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "records/float_text.hpp"
#include "common/utf8.hpp"

namespace kavro::records {
namespace {

// For each byte: 0 written as is, 1 escaped, 2 the start of a multi-byte sequence to check.
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    case '\b': out.append("\\b", 2); return;
    case '\t': out.append("\\t", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\r': out.append("\\r", 2); return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, 6);
    }
  }
}

// True when none of the eight bytes at `p` is escaped or starts a multi-byte sequence: no
// byte below 0x20, no quote, no backslash, none of 0x80 or above. Each test below leaves a
// high bit set in some byte exactly when one of the eight bytes matches it (a borrow can only
// mark bytes above a match), so the eight bytes are looked at together.
inline bool plain_block(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, p, sizeof bytes);
  const std::uint64_t quote = bytes ^ (kOnes * '"');
  const std::uint64_t backslash = bytes ^ (kOnes * '\\');
  const std::uint64_t marked = ((bytes - kOnes * 0x20) & ~bytes) | ((quote - kOnes) & ~quote) |
                               ((backslash - kOnes) & ~backslash) | bytes;
  return (marked & kHigh) == 0;
}

// Appends `text` as a JSON string; false when it is not valid UTF-8. Plain stretches are
// skipped eight bytes at a time and copied in one piece.
bool append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  auto run = p;
  while (p < end) {
    if (end - p >= 8 && plain_block(p)) {
      p += 8;
      continue;
    }
    const unsigned char kind = kByteClass[*p];
    if (kind == 0) {
      ++p;
      continue;
    }
    if (kind == 2) {
      const std::size_t n = common::utf8_sequence_length(p, end);
      if (n == 0) return false;
      p += n;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    append_escape(out, *p);
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out.push_back('"');
  return true;
}

}  // namespace

bool JsonWriter::fail(std::string_view message) {
  if (error_.empty()) error_ = message;
  return false;
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  char buffer[24];
  out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonWriter::signed_integer(std::int64_t value) {
  char buffer[24];
  out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonWriter::floating(double value) {
  if (!std::isfinite(value)) {
    null();
    return;
  }
  char buffer[kFloatTextCapacity];
  out_.append(buffer, format_float(value, buffer));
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
      if (!open('[')) return false;
      bool first = true;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) raw(',');
        first = false;
        if (!this->value(element)) return false;
      }
      close(']');
      return true;
    }
    case Kind::object: {
      if (!open('{')) return false;
      bool first = true;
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
