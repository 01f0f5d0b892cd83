/*
 * Finds the values of chosen object members in JSON text and hands them back as views into that
 * text, not as parsed values. One path drives JsonReader over arbitrary text and checks it to the
 * end; the other steps through canonical text, looking only for where strings, containers and
 * scalars end, and may stop early. A held value takes the second path when its text is current; a
 * stale one is written out first or, for a single string member, looked up in its tree. The views
 * last only as long as the text or buffer behind them.
 */
#include "records/json_text_members.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "records/json_reader.hpp"
#include "records/json_text_value.hpp"
#include "records/json_value.hpp"

namespace kavro::records {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// In canonical text, where a value that starts at `at` ends (one past its last byte), or kNone
// when the text ends first. Strings are skipped to their closing quote, eight bytes at a time
// where none of them is a quote or a backslash (a backslash and the byte after it never end
// one), arrays and objects by their depth, the rest to the byte that ends a value.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

constexpr bool has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kEveryByte * byte);
  return ((x - kEveryByte) & ~x & (kEveryByte << 7)) != 0;
}

std::size_t string_end(std::string_view text, std::size_t at) {
  std::size_t pos = at + 1;
  const std::size_t size = text.size();
  while (pos < size) {
    // The last bytes, fewer than eight, go one at a time, so the copy never reads past the text.
    if (size - pos >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if (!has_byte(word, '"') && !has_byte(word, '\\')) {
        pos += sizeof word;
        continue;
      }
    }
    const char c = text[pos];
    if (c == '"') return pos + 1;
    // In "a\"b" the backslash at 2 moves pos to 4, past the escaped quote, and the result is 6. A
    // backslash as the last byte moves pos past the size, which ends the loop with kNone.
    pos += c == '\\' ? 2 : 1;
  }
  return kNone;
}

// Expects an opening bracket at `at`. Both bracket kinds share one depth count, so pairs are not
// matched by kind; canonical text guarantees that.
std::size_t container_end(std::string_view text, std::size_t at) {
  int depth = 0;
  std::size_t pos = at;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      pos = string_end(text, pos);
      if (pos == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return pos + 1;
    }
    ++pos;
  }
  return kNone;
}

std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  switch (text[at]) {
    case '"': return string_end(text, at);
    case '{':
    case '[': return container_end(text, at);
    // The comma or bracket found is not part of the scalar. A bare scalar with nothing after it
    // gives kNone, so this suits values inside a container.
    default: return text.find_first_of(",}]", at);
  }
}

}  // namespace

bool object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                         std::span<std::string_view> values) {
  std::fill(values.begin(), values.end(), std::string_view());
  JsonReader reader(text);
  const bool read = reader.peek() == '{' && read_members(reader, [&](std::string_view key) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    // Skips white space first, so that the recorded start is the value's own first byte.
    reader.peek();
    const std::size_t start = reader.index();
    if (!reader.skip_value()) return false;
    if (found != keys.end()) {
      values[static_cast<std::size_t>(found - keys.begin())] = text.substr(start, reader.index() - start);
    }
    return true;
  }) && reader.finish();
  // A failure late in the text may follow members already stored, so they are dropped.
  if (!read) std::fill(values.begin(), values.end(), std::string_view());
  return read;
}

bool canonical_object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                                   std::span<std::string_view> values) {
  std::fill(values.begin(), values.end(), std::string_view());
  const auto fail = [&values] {
    std::fill(values.begin(), values.end(), std::string_view());
    return false;
  };
  if (!text.starts_with('{')) return fail();
  // The greatest key met that holds no escape: an asked key below it that is not found is not
  // in the object (keys ascend).
  std::string_view passed;
  // The comparison is strict: a key equal to `passed` stays open until its value is stored.
  const auto settled = [&](std::size_t i) { return !values[i].empty() || keys[i] < passed; };
  std::size_t pos = 1;
  while (pos < text.size() && text[pos] == '"') {
    const std::size_t key_end = string_end(text, pos);
    if (key_end == kNone || key_end >= text.size() || text[key_end] != ':') return fail();
    // key_end is one past the closing quote: in {"ab":1} pos is 1 and key_end 5, giving two bytes
    // from 2.
    const std::string_view key = text.substr(pos + 1, key_end - pos - 2);
    const bool plain = key.find('\\') == kNone;
    // A raw escape sorts by its backslash, not by the character it stands for, so it could pass
    // asked keys too soon.
    if (plain) passed = key;
    const auto asked = plain ? std::find(keys.begin(), keys.end(), key) : keys.end();
    bool open = false;
    for (std::size_t i = 0; i < keys.size(); ++i) open = open || !settled(i);
    // With "b" asked and "c" just met, the scan ends before c's value. The rest of the text stays
    // unchecked.
    if (!open) return true;
    const std::size_t at = key_end + 1;
    const std::size_t end = value_end(text, at);
    if (end == kNone || end >= text.size()) return fail();
    if (asked != keys.end()) values[static_cast<std::size_t>(asked - keys.begin())] = text.substr(at, end - at);
    pos = end;
    if (text[pos] == '}') return true;
    if (text[pos] != ',') return fail();
    ++pos;
  }
  if (pos < text.size() && text[pos] == '}') return true;
  return fail();
}

std::optional<std::string_view> string_of_text(std::string_view raw, std::string& buffer) {
  JsonReader reader(raw);
  if (reader.peek() != '"') return std::nullopt;
  reader.bump();
  std::string_view view;
  // Empty `raw`, as left for a member not found, already failed at the peek; finish() refuses
  // anything but white space after the closing quote.
  if (!reader.parse_string(buffer, view) || !reader.finish()) return std::nullopt;
  return view;
}

bool held_object_member_texts(const JsonTextValue& value, std::span<const std::string_view> keys,
                              std::span<std::string_view> values, std::string& rewritten) {
  if (const std::optional<std::string_view> text = value.text()) return canonical_object_member_texts(*text, keys, values);
  rewritten.clear();
  if (!write_json_value(value.get(), rewritten)) {
    std::fill(values.begin(), values.end(), std::string_view());
    return false;
  }
  return canonical_object_member_texts(rewritten, keys, values);
}

std::optional<std::string> held_string_member(const JsonTextValue& value, std::string_view key) {
  if (const std::optional<std::string_view> text = value.text()) {
    const std::array<std::string_view, 1> keys{key};
    std::array<std::string_view, 1> raw;
    if (!canonical_object_member_texts(*text, keys, raw)) return std::nullopt;
    std::string buffer;
    const std::optional<std::string_view> member = string_of_text(raw[0], buffer);
    if (!member) return std::nullopt;
    // Copied because the view may point into the local buffer.
    return std::string(*member);
  }
  const nlohmann::json& tree = value.get();
  if (!tree.is_object()) return std::nullopt;
  const auto member = tree.find(key);
  if (member == tree.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace kavro::records
