/*
 * Reads JSON text in one forward pass, the cursor pos_ moving over text_; a step that fails
 * records why and returns false. peek() chooses the case, the parse_ methods take tokens, and the
 * read_ methods check the type first. Containers follow one order: begin_array or begin_object,
 * then next_element or next_key (with object_colon) until `has` is false, then the matching end_
 * call. read_value builds a tree, skip_value only checks, and scan also measures nesting and
 * compares with the writer's form. They share scratch_, so a key view may not outlive the next
 * string read.
 */
#include "records/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/float_text.hpp"
#include "records/json_string_bytes.hpp"
#include "records/read_errors.hpp"
#include "common/utf8.hpp"

namespace kavro::records {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number text that std::from_chars found out of range is too large (as opposed to
// too small, which reads as zero): the place of its first significant digit decides.
bool magnitude_overflows(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  std::int64_t place = 0;  // decimal exponent of the first significant digit
  bool found = false;
  std::int64_t integer_digits = 0;
  while (i < number.size() && is_digit(number[i])) {
    if (!found && number[i] != '0') found = true;
    if (found) ++integer_digits;
    ++i;
  }
  if (found) {
    // "123e400" has its first digit at place 2; "0.001e-400" takes the branch below, with two
    // zeros and place -3.
    place = integer_digits - 1;
  } else if (i < number.size() && number[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < number.size() && number[i] == '0') ++zeros, ++i;
    place = -(zeros + 1);
  }
  while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // The cap keeps a very long exponent from overflowing the 64-bit sum and leaves its sign as
      // it was.
      exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  // Only numbers above about 1.8e308 or below about 4.9e-324 in size get here, so the sign of the
  // sum is enough: 2 + 400 is too large, -3 - 400 too small.
  return place + exponent >= 0;
}

// The member `key` of an object being read: new members start as null, and a repeated key
// gives the member read before, so that the later value wins. Written texts hold their keys in
// ascending order, so a key past the last one is placed at the end without a search.
nlohmann::json& member_slot(nlohmann::json::object_t& members, std::string_view key) {
  // The test is strict: a key equal to the last one goes on to the lookup below, which finds the
  // member already there instead of adding a second.
  if (members.empty() || std::string_view(members.rbegin()->first) < key) {
    return members.emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>())
        ->second;
  }
  return members[std::string(key)];
}

// Whether the escapes of a string's raw content are those the writer makes: the two-letter forms
// of a quote, a backslash, \b \t \n \f \r, and \u00xx (lower-case hex) for the other control
// characters; nothing else escaped.
bool escapes_canonical(std::string_view raw) {
  for (std::size_t i = raw.find('\\'); i != std::string_view::npos; i = raw.find('\\', i)) {
    switch (raw[i + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 't':
      case 'n':
      case 'f':
      case 'r':
        i += 2;
        continue;
      case 'u': {
        const std::string_view hex = raw.substr(i + 2, 4);
        if (hex[0] != '0' || hex[1] != '0' || (hex[2] != '0' && hex[2] != '1')) return false;
        const int low = hex_value(hex[3]);
        if (low < 0 || (hex[3] >= 'A' && hex[3] <= 'F')) return false;
        const int code = (hex[2] - '0') * 16 + low;
        if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
        i += 6;
        continue;
      }
      default:
        return false;
    }
  }
  return true;
}

// Whether `text` is the form the writer gives `number`.
bool number_canonical(const JsonNumber& number, std::string_view text) {
  // Writes the number again and compares the texts: 1e2 is read as a float written 100.0, and -0
  // as one written -0.0, so neither is canonical. The float is finite, as format_float requires,
  // since parse_number fails on overflow.
  char buffer[kFloatTextCapacity];
  const char* end = buffer;
  switch (number.kind) {
    case JsonNumber::Kind::unsigned_integer:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.unsigned_value).ptr;
      break;
    case JsonNumber::Kind::negative_integer:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.negative_value).ptr;
      break;
    case JsonNumber::Kind::floating:
      end = buffer + format_float(number.float_value, buffer);
      break;
  }
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer)) == text;
}

}  // namespace

bool JsonReader::fail(std::string_view message, std::size_t at) {
  // The first failure stays: one met later, while the callers return, changes neither the message
  // nor the place. The constant false lets a caller record a failure and return in one statement.
  if (!failed_) {
    failed_ = true;
    message_ = message;
    error_at_ = std::min(at, text_.size());
  }
  return false;
}

std::string JsonReader::error_text() const { return failure_at(message_, text_, error_at_); }

bool JsonReader::fail_struct(std::string_view message, char close) {
  // Takes the closing character when it comes next, so that the cursor stands past the container
  // as the failure is recorded.
  if (peek() == static_cast<unsigned char>(close)) bump();
  return fail_here(message);
}

// Matches the letters after a first one that the caller has already taken. What follows the word
// is not looked at: in "nullx" the x is left for whatever is read next, which then fails on it.
bool JsonReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return fail_here(kEofValue);
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Reads the value that stands where another type was wanted, so that the message can name it. A
// fault in that value wins over the type failure: a text ending in "tru" gives the end-of-text
// failure of parse_ident. The result is false on every path.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (const int c = peek()) {
    case kEnd:
      return fail_at_peek(kEofValue);
    case 'n':
      bump();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      bump();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      bump();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      bump();
      std::string_view text;
      if (!parse_string(scratch_, text)) return false;
      found = found_string(text);
      break;
    }
    case '[':
      // An array or object is named by its kind alone and left unread, so a fault inside it is not
      // reported here.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      JsonNumber number;
      if (!parse_number(number)) return false;
      switch (number.kind) {
        case JsonNumber::Kind::unsigned_integer: found = found_unsigned(number.unsigned_value); break;
        case JsonNumber::Kind::negative_integer: found = found_signed(number.negative_value); break;
        case JsonNumber::Kind::floating: found = found_float(number.float_value); break;
      }
    }
  }
  return fail_here(invalid_type(found, expected));
}

// Takes exactly four hex digits, "00e9" giving 233. All four are passed before a bad one is
// reported, and `out` is set only on success.
bool JsonReader::parse_hex4(std::uint16_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here(kEofString);
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
    valid = valid && digit >= 0;
    value = value * 16 + std::max(digit, 0);
  }
  pos_ += 4;
  if (!valid) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

// Expects pos_ just past the backslash and appends the decoded character to `buffer` as UTF-8.
bool JsonReader::parse_escape(std::string& buffer) {
  if (pos_ >= text_.size()) return fail_here(kEofString);
  switch (text_[pos_++]) {
    case '"': buffer.push_back('"'); return true;
    case '\\': buffer.push_back('\\'); return true;
    case '/': buffer.push_back('/'); return true;
    case 'b': buffer.push_back('\b'); return true;
    case 'f': buffer.push_back('\f'); return true;
    case 'n': buffer.push_back('\n'); return true;
    case 'r': buffer.push_back('\r'); return true;
    case 't': buffer.push_back('\t'); return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint16_t first = 0;
  if (!parse_hex4(first)) return false;
  // A trailing surrogate cannot come first. A code outside both surrogate ranges is a whole
  // character and is appended at once; only a leading surrogate goes on to look for its partner.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    common::append_utf8(buffer, first);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_here(kEofString);
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t second = 0;
  if (!parse_hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  common::append_utf8(buffer, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00u));
  return true;
}

// Expects pos_ just past the opening quote and leaves it past the closing one. Without escapes
// `view` lies in text_ and `buffer` is untouched; with one, the decoded text is built in `buffer`
// and `view` lies there, so it holds only until that buffer is used again.
bool JsonReader::parse_string(std::string& buffer, std::string_view& view) {
  auto data = reinterpret_cast<const unsigned char*>(text_.data());
  const auto end = data + text_.size();
  bool escaped = false;
  std::size_t run = pos_;
  for (;;) {
    auto p = data + pos_;
    while (end - p >= 8 && json_string_bytes::plain_block(p)) p += 8;
    while (p < end && json_string_bytes::kByteClass[*p] == 0) ++p;
    pos_ = static_cast<std::size_t>(p - data);
    if (p == end) return fail_here(kEofString);
    const unsigned char c = *p;
    if (c == '"') {
      if (escaped) {
        buffer.append(text_.data() + run, pos_ - run);
        view = buffer;
      } else {
        view = text_.substr(run, pos_ - run);
      }
      ++pos_;
      return true;
    }
    if (c == '\\') {
      // The first escape empties what an earlier string left in the buffer. From then on plain
      // runs and decoded escapes alternate: ab\ncd appends "ab", the line feed, and at the closing
      // quote "cd".
      if (!escaped) {
        buffer.clear();
        escaped = true;
      }
      buffer.append(text_.data() + run, pos_ - run);
      ++pos_;
      if (!parse_escape(buffer)) return false;
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_here(kControlCharacter);
    }
    // Bytes that are neither plain, a quote, a backslash nor a control character must begin a
    // well-formed UTF-8 sequence; it is passed whole and stays part of the current run.
    const std::size_t n = common::utf8_sequence_length(p, end);
    if (n == 0) {
      ++pos_;
      return fail_here("invalid unicode code point");
    }
    pos_ += n;
  }
}

// The caller must have seen a minus or a digit at pos_. Whole numbers that fit become unsigned, or
// signed when negative; a fraction, an exponent or a size past those ranges makes a float.
bool JsonReader::parse_number(JsonNumber& out) {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return fail_here(kEofValue);
  const char lead = text_[pos_++];
  std::uint64_t significand = 0;
  bool floating = false;
  if (lead == '0') {
    // JSON allows no leading zeros, so 01 fails while 0, 0.5 and 0e1 pass.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_at_peek(kInvalidNumber);
  } else if (lead >= '1' && lead <= '9') {
    significand = static_cast<std::uint64_t>(lead - '0');
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so the sum never wraps: 18446744073709551615 still fits, and one
      // more turns the number into a float. The remaining digits are still passed over.
      if (!floating && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) floating = true;
      if (!floating) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_here(kInvalidNumber);
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    // A point needs a digit after it: "1." fails as an unfinished value at the end of the text and
    // as an invalid number before anything else.
    if (pos_ == digits) return fail_at_peek(pos_ < text_.size() ? kInvalidNumber : kEofValue);
    floating = true;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail_here(kEofValue);
    if (!is_digit(text_[pos_++])) return fail_here(kInvalidNumber);
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    floating = true;
  }
  if (!floating) {
    if (!negative) {
      out.kind = JsonNumber::Kind::unsigned_integer;
      out.unsigned_value = significand;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (significand != 0 && significand <= kMinMagnitude) {
      out.kind = JsonNumber::Kind::negative_integer;
      // The lowest signed value is given directly, since its magnitude, 2^63, does not fit in the
      // signed type and could not be negated there.
      out.negative_value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(significand);
      return true;
    }
    // "-0" and integers below the signed range are floats.
  }
  // The conversion starts again from the whole text, because `significand` stops growing on
  // overflow and holds no fraction or exponent.
  const std::string_view number = text_.substr(start, pos_ - start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // 1e400 is a failure, while 1e-400 reads as 0.0 and -1e-400 as -0.0.
    if (magnitude_overflows(number)) return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != number.data() + number.size()) {
    return fail_here(kInvalidNumber);
  }
  out.kind = JsonNumber::Kind::floating;
  out.float_value = value;
  return true;
}

// `out` doubles as the decoding buffer. A string with escapes is then already in place, which the
// comparison of data pointers below detects; one without them is copied from text_.
bool JsonReader::read_string(std::string& out, std::string_view expected) {
  if (peek() != '"') return fail_invalid_type(expected);
  bump();
  std::string_view text;
  if (!parse_string(out, text)) return false;
  if (text.data() != out.data()) out.assign(text);
  return true;
}

// `out` is set before the rest of the word is checked, so it means something only when the result
// is true.
bool JsonReader::read_bool(bool& out) {
  switch (peek()) {
    case 't':
      bump();
      out = true;
      return parse_ident("rue");
    case 'f':
      bump();
      out = false;
      return parse_ident("alse");
    default:
      return fail_invalid_type("a boolean");
  }
}

bool JsonReader::read_number(JsonNumber& out, std::string_view expected) {
  const int c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(expected);
  return parse_number(out);
}

// The result tells only whether reading failed; `was_null` tells what was there. When the next
// value is not null nothing is taken, and the caller goes on to read it.
bool JsonReader::read_null(bool& was_null) {
  was_null = peek() == 'n';
  if (!was_null) return true;
  bump();
  return parse_ident("ull");
}

// The type is checked before enter(), so a wrong type changes no nesting count. Each enter() is
// paired with the leave() in end_array, or end_object for objects, which a failed read does not
// reach.
bool JsonReader::begin_array(std::string_view expected) {
  if (peek() != '[') return fail_invalid_type(expected);
  if (!enter()) return false;
  bump();
  return true;
}

bool JsonReader::begin_object(std::string_view expected) {
  if (peek() != '{') return fail_invalid_type(expected);
  if (!enter()) return false;
  bump();
  return true;
}

// Start with `first` true and call before each element. A true result with `has` false means the
// closing bracket is next, left for end_array; a false result is a failure.
bool JsonReader::next_element(bool& first, bool& has) {
  int c = peek();
  has = false;
  if (c == ']') return true;
  if (c == ',' && !first) {
    bump();
    c = peek();
    if (c == ']') return fail_at_peek(kTrailingComma);
    if (c == kEnd) return fail_at_peek(kEofValue);
  } else if (c == kEnd) {
    return fail_at_peek(kEofList);
  } else if (!first) {
    return fail_at_peek("expected `,` or `]`");
  }
  // A comma straight after the opening bracket also arrives here as if an element began; reading
  // the value then fails on it.
  first = false;
  has = true;
  return true;
}

// Works as next_element does, but also takes the key, leaving the colon to object_colon. `key` may
// lie in scratch_, so it must be used or copied before the value is read. `has` is set before the
// key is parsed, so check the result first.
bool JsonReader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek();
  has = false;
  if (c == '}') return true;
  if (c == ',' && !first) {
    bump();
    c = peek();
  } else if (c == kEnd) {
    return fail_at_peek(kEofObject);
  } else if (!first) {
    return fail_at_peek("expected `,` or `}`");
  }
  first = false;
  if (c == '"') {
    bump();
    has = true;
    return parse_string(scratch_, key);
  }
  // A closing brace or the end of the text can be met here only after a comma, since both were
  // handled above for the other cases.
  if (c == '}') return fail_at_peek(kTrailingComma);
  if (c == kEnd) return fail_at_peek(kEofValue);
  return fail_at_peek("key must be a string");
}

bool JsonReader::object_colon() {
  const int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  return fail_at_peek(c == kEnd ? kEofObject : "expected `:`");
}

// After a loop that ran until `has` was false, the bracket is next. The other cases answer a
// caller that stops before the last element: with [1,2] left after the 1, the rest counts as
// trailing characters.
bool JsonReader::end_array() {
  switch (peek()) {
    case ']':
      bump();
      leave();
      return true;
    case ',':
      bump();
      return fail_at_peek(peek() == ']' ? kTrailingComma : kTrailingCharacters);
    case kEnd:
      return fail_at_peek(kEofList);
    default:
      return fail_at_peek(kTrailingCharacters);
  }
}

bool JsonReader::end_object() {
  switch (peek()) {
    case '}':
      bump();
      leave();
      return true;
    case ',':
      // Unlike end_array, this does not look past the comma: any member left unread gives the same
      // failure as a comma before the brace.
      return fail_at_peek(kTrailingComma);
    case kEnd:
      return fail_at_peek(kEofObject);
    default:
      return fail_at_peek(kTrailingCharacters);
  }
}

// To be called after the outermost value: it accepts only the end of the text, and an earlier
// failure is kept as it is.
bool JsonReader::finish() {
  if (!ok()) return false;
  return peek() == kEnd || fail_at_peek(kTrailingCharacters);
}

// Builds the next value in `out`, calling itself for elements and members. On failure `out` may
// already hold part of the value, so it is to be used only after a true result.
bool JsonReader::read_value(nlohmann::json& out) {
  switch (const int c = peek()) {
    case kEnd:
      return fail_at_peek(kEofValue);
    case 'n':
      bump();
      out = nullptr;
      return parse_ident("ull");
    case 't':
    case 'f': {
      bool value = false;
      if (!read_bool(value)) return false;
      out = value;
      return true;
    }
    case '"': {
      bump();
      std::string_view text;
      if (!parse_string(scratch_, text)) return false;
      out = std::string(text);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      bump();
      out = nlohmann::json::array();
      auto& elements = out.get_ref<nlohmann::json::array_t&>();
      bool first = true;
      bool has = false;
      while (next_element(first, has) && has) {
        // The reference to the new element stays good during the nested read, which fills that
        // element and does not add to `elements`.
        if (!read_value(elements.emplace_back())) return false;
      }
      // The loop ends both on a failure and at the closing bracket; ok() tells the two apart.
      return ok() && end_array();
    }
    case '{': {
      if (!enter()) return false;
      bump();
      out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      bool first = true;
      bool has = false;
      std::string_view key;
      while (next_key(first, has, key) && has) {
        // member_slot stores the key before the nested read can overwrite scratch_. For a repeated
        // key that read assigns afresh, so {"a":{"x":1},"a":{"y":2}} keeps only y and the objects
        // are not merged.
        if (!object_colon() || !read_value(member_slot(members, key))) return false;
      }
      return ok() && end_object();
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      JsonNumber number;
      if (!parse_number(number)) return false;
      switch (number.kind) {
        case JsonNumber::Kind::unsigned_integer: out = number.unsigned_value; break;
        case JsonNumber::Kind::negative_integer: out = number.negative_value; break;
        case JsonNumber::Kind::floating: out = number.float_value; break;
      }
      return true;
    }
  }
}

// Passes over a value under the same rules as read_value without building it: bad escapes, invalid
// UTF-8 and 1e400 fail here too. It also overwrites scratch_.
bool JsonReader::skip_value() {
  switch (const int c = peek()) {
    case kEnd:
      return fail_at_peek(kEofValue);
    case 'n':
      bump();
      return parse_ident("ull");
    case 't':
    case 'f': {
      bool ignored = false;
      return read_bool(ignored);
    }
    case '"': {
      bump();
      std::string_view ignored;
      return parse_string(scratch_, ignored);
    }
    case '[': {
      if (!enter()) return false;
      bump();
      bool first = true;
      bool has = false;
      while (next_element(first, has) && has) {
        if (!skip_value()) return false;
      }
      return ok() && end_array();
    }
    case '{': {
      if (!enter()) return false;
      bump();
      bool first = true;
      bool has = false;
      std::string_view key;
      while (next_key(first, has, key) && has) {
        if (!object_colon() || !skip_value()) return false;
      }
      return ok() && end_object();
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      JsonNumber ignored;
      return parse_number(ignored);
    }
  }
}

}  // namespace kavro::records

namespace kavro::records {

// Sets `depth` but not `canonical`, which the caller must set to true beforehand. A scalar gives
// depth 0, [] gives 1 and [[1],2] gives 2. The result tells whether the value is valid JSON; a
// valid value may still leave `canonical` false.
bool JsonReader::scan_value(bool& canonical, int& depth) {
  depth = 0;
  return scan(canonical, depth, 1);
}

// Walks the value as skip_value does, with `level` the depth a container at this place would have.
// Once `canonical` is false the comparisons of strings, numbers and keys are left out, but syntax
// and depth are still followed to the end.
bool JsonReader::scan(bool& canonical, int& depth, int level) {
  note_space(canonical);
  switch (const int c = peek()) {
    case '"': {
      bump();
      const std::size_t start = pos_;
      std::string_view ignored;
      if (!parse_string(scratch_, ignored)) return false;
      // pos_ is past the closing quote, so the slice is the raw content between the quotes.
      if (canonical) canonical = escapes_canonical(text_.substr(start, pos_ - 1 - start));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      bump();
      depth = std::max(depth, level);
      bool first = true;
      bool has = false;
      for (;;) {
        note_space(canonical);
        if (!next_element(first, has) || !has) break;
        if (!scan(canonical, depth, level + 1)) return false;
      }
      return ok() && end_array();
    }
    case '{': {
      if (!enter()) return false;
      bump();
      depth = std::max(depth, level);
      bool first = true;
      bool has = false;
      std::string_view key;
      std::string previous;
      for (;;) {
        note_space(canonical);
        // Taken before next_key moves the cursor: the key's quote should stand at pos_ for the
        // first member and just past the comma for later ones. Another byte there, such as a space
        // after the comma, makes the text not canonical.
        const std::size_t quote = first ? pos_ : pos_ + 1;
        // next_key clears `first`, so it is noted beforehand. Without it an empty first key would
        // be compared with the empty `previous` and wrongly count as out of order.
        const bool had_member = !first;
        if (!next_key(first, has, key) || !has) break;
        if (canonical) {
          // In {"ab":1} the quote is at 1 and pos_ at 5 after the key, so the slice has 5 - 1 - 2
          // = 2 bytes. Keys must rise strictly, so a repeated key is not canonical either.
          canonical = text_[quote] == '"' && escapes_canonical(text_.substr(quote + 1, pos_ - quote - 2)) &&
                      (!had_member || std::string_view(previous) < key);
          // A copy is needed, since `key` may lie in scratch_, which the scan of the value
          // overwrites.
          previous.assign(key);
        }
        note_space(canonical);
        if (!object_colon() || !scan(canonical, depth, level + 1)) return false;
      }
      return ok() && end_object();
    }
    case 'n':
    case 't':
    case 'f':
    case kEnd:
      // null, true and false have a single spelling, so there is no form to compare; at the end of
      // the text skip_value records the failure.
      return skip_value();
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      const std::size_t start = pos_;
      JsonNumber number;
      if (!parse_number(number)) return false;
      // The slice runs from the sign or first digit to the last character parse_number took, so
      // 1.50 is compared whole with 1.5 and found different.
      if (canonical) canonical = number_canonical(number, text_.substr(start, pos_ - start));
      return true;
    }
  }
}

}  // namespace kavro::records
