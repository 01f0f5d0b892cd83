/*
 * Builds the wording of read failures from small parts. The found_ functions describe the
 * offending value, and their result is passed as `found` to invalid_type or invalid_value, which
 * add what was expected. The field and variant messages list the accepted names through one_of,
 * and failure_at appends the place in the text to a finished message.
 */
#include "records/read_errors.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/float_text.hpp"
#include "common/utf8.hpp"

namespace kavro::records {

std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  // An empty list would end up here and give a bare "one of ", so unknown_field and
  // unknown_variant handle that case before calling.
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string found_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_float(double value) { return fmt::format("floating point `{}`", float_text(value)); }

std::string found_string(std::string_view text) {
  // Quoted as a debug string: quotes, backslashes and control characters escaped, every
  // other character as it is.
  std::string out = "string \"";
  // Bytes are read as unsigned because plain char may be signed, and bytes from 0x80 up would then
  // pass the `c < 0x20` test as negative numbers.
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    switch (c) {
      case '"': out += "\\\""; ++p; continue;
      case '\\': out += "\\\\"; ++p; continue;
      case '\n': out += "\\n"; ++p; continue;
      case '\r': out += "\\r"; ++p; continue;
      case '\t': out += "\\t"; ++p; continue;
      case '\0': out += "\\0"; ++p; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
      ++p;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    const std::size_t n = common::utf8_sequence_length(p, end);
    if (n == 0) {  // cannot come from the readers, which refuse such text
      // An undecodable byte becomes one replacement mark and the scan moves on by one byte, so the
      // loop still ends.
      out += "\\u{fffd}";
      ++p;
      continue;
    }
    if (n == 2 && c == 0xC2 && p[1] < 0xA0) {  // C1 control characters
      out += fmt::format("\\u{{{:x}}}", p[1]);
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
  }
  out.push_back('"');
  return out;
}

std::string found_value(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      return "null";
    case Kind::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Kind::number_unsigned:
      return found_unsigned(value.get<std::uint64_t>());
    case Kind::number_integer:
      return found_signed(value.get<std::int64_t>());
    case Kind::number_float: {
      const double number = value.get<double>();
      // JSON has no notation for NaN or infinity, so such a number is described as null.
      return std::isfinite(number) ? found_float(number) : "null";
    }
    case Kind::string:
      return found_string(value.get_ref<const std::string&>());
    case Kind::array:
    case Kind::binary:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "null";
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  // Without this case a type that has no fields would yield a sentence with nothing after "one
  // of".
  if (expected.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, one_of(expected));
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected) {
  if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", text);
  return fmt::format("unknown variant `{}`, expected {}", text, one_of(expected));
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string failure_at(std::string_view message, std::string_view text, std::size_t at) {
  // Starting at 0, substr shortens a too large `at` instead of throwing.
  const std::string_view before = text.substr(0, at);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return fmt::format("{} at line {} column {}", message, line, at - line_start);
}

}  // namespace kavro::records
