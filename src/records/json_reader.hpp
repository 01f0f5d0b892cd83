#pragma once
// JsonReader: a pull parser over JSON text, used by the record codecs to read records
// straight from the text. It keeps the nesting budget and reports failures with the texts
// and places ("... at line L column C") that every record read shares. Callers read records
// through records/record.hpp.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/json_writer.hpp"

namespace kavro::records {

// A number as read from text: its kind is kept apart ("1" is unsigned, "1.0" a float,
// "-0" a float as well).
struct JsonNumber {
  enum class Kind : std::uint8_t { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
};

class JsonReader {
 public:
  static constexpr int kEnd = -1;

  // Reads `text`; `enclosing_levels` counts arrays and objects already entered around it.
  explicit JsonReader(std::string_view text, int enclosing_levels = 0)
      : text_(text), remaining_(kDepthBudget - enclosing_levels) {}

  // --- position ---------------------------------------------------------------------------
  // Skips white space and returns the next byte, or kEnd.
  int peek() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return kEnd;
  }
  void bump() { ++pos_; }
  std::size_t index() const { return pos_; }
  std::string_view text() const { return text_; }

  // --- failures -----------------------------------------------------------------------------
  bool ok() const { return !failed_; }
  // The failure's text followed by " at line L column C".
  std::string error_text() const;
  const std::string& error_message() const { return message_; }
  // Fails at the byte ahead (a syntax failure found by looking at it).
  bool fail_at_peek(std::string_view message) { return fail(message, pos_ + 1); }
  // Fails at what has been consumed (a failure of a value already read).
  bool fail_here(std::string_view message) { return fail(message, pos_); }
  // A record-level failure (missing, duplicate or unknown field, invalid length): placed
  // after the closing bracket when it stands next, as the reader places it.
  bool fail_struct(std::string_view message, char close);
  // The invalid-type failure naming what stands ahead (consumed when it is a scalar).
  bool fail_invalid_type(std::string_view expected);

  // --- nesting ------------------------------------------------------------------------------
  // Takes one level before entering the array or object ahead; fails at the last one.
  bool enter() {
    if (remaining_ <= 1) return fail_at_peek(kRecursionLimitExceeded);
    --remaining_;
    return true;
  }
  void leave() { ++remaining_; }

  // --- values -------------------------------------------------------------------------------
  // Each reads the value ahead; a value of another kind fails with the invalid-type failure
  // and `expected`.
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out);
  bool read_number(JsonNumber& out, std::string_view expected);
  // When null stands ahead, consumes it and sets `was_null`.
  bool read_null(bool& was_null);
  // Any JSON value, as a value.
  bool read_value(nlohmann::json& out);
  // Any JSON value, checked and dropped.
  bool skip_value();
  // Any JSON value, checked as skip_value checks it (the same failures), telling besides whether
  // its text is canonical (the bytes write_json_value writes for it: no white space, object keys
  // ascending and unique, escapes and numbers in the writer's forms; `canonical` is only ever
  // cleared) and its number of nested arrays and objects (`depth`, 0 for a scalar).
  bool scan_value(bool& canonical, int& depth);

  // --- arrays and objects ------------------------------------------------------------------
  // Enters the array or object ahead, or fails with the invalid-type failure and `expected`.
  bool begin_array(std::string_view expected);
  bool begin_object(std::string_view expected);
  // Moves to the next element; `has` is false at the closing bracket (not consumed).
  bool next_element(bool& first, bool& has);
  // Moves to the next member and reads its key; `has` is false at "}" (not consumed). The
  // key stays valid until the next read.
  bool next_key(bool& first, bool& has, std::string_view& key);
  bool object_colon();
  // Consume the closing bracket and leave the level.
  bool end_array();
  bool end_object();

  // The end of a whole text: only white space may follow.
  bool finish();

  // Reads a string's body after its opening quote. Without escapes `view` points into the
  // text; with escapes the decoded text is built in `buffer` and `view` points there.
  bool parse_string(std::string& buffer, std::string_view& view);

 private:
  bool fail(std::string_view message, std::size_t at);
  bool parse_ident(std::string_view rest);
  bool parse_escape(std::string& buffer);
  bool parse_hex4(std::uint16_t& out);
  bool parse_number(JsonNumber& out);
  bool scan(bool& canonical, int& depth, int level);
  // Clears `canonical` when white space stands ahead.
  void note_space(bool& canonical) const {
    if (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') canonical = false;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_;
  bool failed_ = false;
  std::string message_;
  std::size_t error_at_ = 0;
  std::string scratch_;
};

// Reads the object ahead member by member: after each key and its colon, `on_member(key)` reads
// or skips the value and returns false to stop on a failure.
template <typename OnMember>
bool read_members(JsonReader& reader, OnMember&& on_member) {
  if (!reader.begin_object("a map")) return false;
  bool first = true;
  bool has = false;
  std::string_view key;
  while (reader.next_key(first, has, key) && has) {
    if (!reader.object_colon() || !on_member(key)) return false;
  }
  return reader.ok() && reader.end_object();
}

// Reads the array ahead element by element: `on_element(index)` reads or skips each.
template <typename OnElement>
bool read_elements(JsonReader& reader, OnElement&& on_element) {
  if (!reader.begin_array("a sequence")) return false;
  bool first = true;
  bool has = false;
  std::size_t index = 0;
  while (reader.next_element(first, has) && has) {
    if (!on_element(index++)) return false;
  }
  return reader.ok() && reader.end_array();
}

}  // namespace kavro::records
