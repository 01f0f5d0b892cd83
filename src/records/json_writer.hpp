#pragma once
// JsonWriter: compact JSON text appended to one growing buffer, with the escaping, number
// forms and nesting budget that every record shares. Used by the record codecs; callers
// write records through records/record.hpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// The reader's nesting budget: 127 nested arrays and objects are read, a 128th is refused.
// The writer keeps the same budget, so that it never writes what the reader refuses.
inline constexpr int kDepthBudget = 128;

inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";
inline constexpr std::string_view kTextNotUtf8 = "text contains invalid UTF-8 characters";

// The bytes that JsonWriter::string appends for `text`, its quotes included, counted without
// writing them; nothing when `text` is not valid UTF-8.
std::optional<std::size_t> json_string_size(std::string_view text);

class JsonWriter {
 public:
  // Appends to `out`. `enclosing_levels` counts the arrays and objects that will stand around
  // what is written here (0 for a whole document).
  explicit JsonWriter(std::string& out, int enclosing_levels = 0)
      : out_(out), remaining_(kDepthBudget - enclosing_levels) {}

  std::string& buffer() { return out_; }
  // Records written through this writer put their members in ascending byte order of the keys
  // at every depth, as their JSON values have them, in place of their declared order.
  void sort_record_members() { sorted_records_ = true; }
  bool record_members_sorted() const { return sorted_records_; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Records the first failure; always returns false.
  bool fail(std::string_view message);

  void raw(char c) { out_.push_back(c); }
  void raw(std::string_view text) { out_.append(text); }
  void null() { out_.append("null", 4); }
  void boolean(bool value) { value ? out_.append("true", 4) : out_.append("false", 5); }
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  // Shortest round-trip text keeping a fraction ("2.0"); NaN and infinities as null.
  void floating(double value);
  // A JSON string; fails with kTextNotUtf8 when `text` is not valid UTF-8.
  bool string(std::string_view text);
  // A path as a JSON string; fails with kPathNotUtf8 when it is not valid UTF-8.
  bool path(const std::filesystem::path& path);
  // A JSON value: objects with their keys in ascending byte order, numbers by their kind.
  bool value(const nlohmann::json& value);
  // A value's canonical text as it stands (see records/json_text_value.hpp), `depth` its nested
  // arrays and objects: fails as value() would when they exceed the budget left here.
  bool canonical_value(std::string_view text, int depth) {
    if (depth > 0 && depth >= remaining_) return fail(kRecursionLimitExceeded);
    out_.append(text);
    return true;
  }

  // Opens an array ('[') or object ('{'), taking one level of the budget; fails with
  // kRecursionLimitExceeded when only one is left.
  bool open(char bracket) {
    if (remaining_ <= 1) return fail(kRecursionLimitExceeded);
    --remaining_;
    out_.push_back(bracket);
    return true;
  }
  void close(char bracket) {
    ++remaining_;
    out_.push_back(bracket);
  }

 private:
  std::string& out_;
  int remaining_;
  bool sorted_records_ = false;
  std::string error_;
};

}  // namespace kavro::records
