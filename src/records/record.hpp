#pragma once
// Records as JSON: every record that is stored, handed to the interface or read from outside
// travels through the functions below, with one set of rules (compact text, keys in declared
// order, absent values as null, exact failure texts).
//
// Declaring a record
// ------------------
// A record is a plain struct; its default member values are the defaults its readers use.
// Next to it, declare its table hook, and define the table in the record's .cpp file with
// records/record_table.hpp (which holds the templates; keep it out of headers):
//
//     // mission_note.hpp
//     struct MissionNote {
//       std::string id;                          // required
//       std::uint64_t created = 0;               // required
//       std::vector<std::string> tags;           // defaulted: may be left out
//       std::optional<std::string> comment;      // optional: null or left out in an object
//       records::JsonValue details;              // any JSON value (null when empty)
//     };
//     const records::RecordTable& record_table(std::type_identity<MissionNote>);
//
//     // mission_note.cpp
//     const records::RecordTable& record_table(std::type_identity<MissionNote>) {
//       using namespace records;
//       static const RecordTable table("MissionNote", skip_undeclared, {
//           required<&MissionNote::id>("id"),
//           required<&MissionNote::created>("created"),
//           defaulted<&MissionNote::tags>("tags"),
//           optional<&MissionNote::comment>("comment"),
//           required<&MissionNote::details>("details"),
//       });
//       return table;
//     }
//
// The field list, in declared order, drives all four forms: the text writer (declared order),
// the JSON value (keys sorted), the object reader and the array reader (the fields by
// position). A field is
//   required   missing key: "missing field `k`"; short array: "invalid length N, ..."
//   defaulted  missing key or short array: keeps its default
//   optional   (a std::optional) missing key: absent; short array: "invalid length N, ..."
//   omitted_when_absent  (a std::optional) like defaulted, and its key is not written at all
//              when absent (every other absent optional is written as null)
//   object_only  (a std::optional, listed last) like omitted_when_absent, with no place in the
//              array form: a member added after the array form was fixed
// Keys a record does not declare are refused (refuse_undeclared: "unknown field `k`, expected
// ..."), skipped after a well-formedness check (skip_undeclared), or kept in a metadata map
// (keep_undeclared<&R::metadata>(), object form only; written back after the declared keys).
// Field types: std::string, bool,
// std::uint8_t/16/32/64, std::int32_t/64, double, std::filesystem::path, records::JsonValue
// (records/json_value.hpp; a plain nlohmann::json works too, but needs the full JSON header),
// enumerations (records/enum.hpp), other records, and std::optional, std::vector,
// std::map<std::string, T> (written in key order) and std::unordered_map<std::string, T>
// (written sorted too) of these, and std::variant of them (written as the alternative it holds,
// read as the first alternative that reads the value; for an answer of several shapes), and
// records::AnyJson, free JSON kept where a record did not read (records/any_json.hpp; with
// read_record_or_json in records/record_table.hpp).
//
// Using a record
// --------------
//     std::string text;
//     if (auto written = records::write_json(note, text); !written) { /* written.error() */ }
//     auto note = records::from_json_text<MissionNote>(text);        // "... at line L column C"
//     auto value = records::to_json_value(note);                     // keys in byte order
//     auto again = records::from_json_value<MissionNote>(std::move(*value));  // takes it over
//
// A list or map of records, or an enumeration, as a whole document: write_json_as,
// read_json_text_as, read_json_value_as and to_json_value_as in records/record_table.hpp
// (for use in .cpp files). Enumerations are declared with KAVRO_ENUM (records/enum.hpp); JSON
// values as such are read, written and compared with records/json_value.hpp.
//
// Every failure is an error value with its exact text; a failed write leaves the buffer as it
// was and a failed read yields nothing. Neither writes nor reads accept nesting deeper than
// the readers' budget (127 levels, the record's own object counted; "recursion limit
// exceeded"): pass `enclosing_levels` when the record will stand inside others in one text.
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "common/try.hpp"

namespace kavro::records {

class RecordTable;  // records/record_table.hpp

template <class R>
concept Record = requires {
  { record_table(std::type_identity<R>{}) } -> std::same_as<const RecordTable&>;
};

using Status = std::expected<void, std::string>;

// Levels of arrays and objects that stand around the record in the text it belongs to.
struct Nesting {
  int enclosing_levels = 0;
};

namespace detail {
Status write_record(const RecordTable& table, const void* record, std::string& out, int enclosing);
Status write_record_sorted(const RecordTable& table, const void* record, std::string& out, int enclosing);
std::expected<nlohmann::json, std::string> record_to_value(const RecordTable& table, const void* record,
                                                           int enclosing);
Status record_from_text(const RecordTable& table, void* record, std::string_view text, int enclosing);
Status record_from_value(const RecordTable& table, void* record, nlohmann::json& value, bool take,
                         int enclosing);
}  // namespace detail

// The field position of `key` (0-based, declared order), or nothing when not declared.
std::optional<std::size_t> field_index(const RecordTable& table, std::string_view key);

// Appends the record's compact text, keys in declared order. On failure `out` is unchanged.
template <Record R>
Status write_json(const R& record, std::string& out, Nesting nesting = {}) {
  return detail::write_record(record_table(std::type_identity<R>{}), &record, out, nesting.enclosing_levels);
}

// Appends the compact text of the record's JSON value (the bytes that write_json_value writes
// for to_json_value): members in ascending byte order of the keys at every depth, written
// straight from the record without building the value. On failure `out` is unchanged.
template <Record R>
Status write_json_sorted(const R& record, std::string& out, Nesting nesting = {}) {
  return detail::write_record_sorted(record_table(std::type_identity<R>{}), &record, out, nesting.enclosing_levels);
}

// The record's compact text; `reserve` bytes are set aside first.
template <Record R>
std::expected<std::string, std::string> to_json_string(const R& record, std::size_t reserve = 128,
                                                       Nesting nesting = {}) {
  std::string text;
  text.reserve(reserve);
  KAVRO_TRY(write_json(record, text, nesting));
  return text;
}

// The record as a JSON object value (its keys therefore in byte order).
template <Record R>
auto to_json_value(const R& record, Nesting nesting = {}) {
  return detail::record_to_value(record_table(std::type_identity<R>{}), &record, nesting.enclosing_levels);
}

// Reads a whole JSON text (an object or an array of the fields) into a record.
template <Record R>
std::expected<R, std::string> from_json_text(std::string_view text, Nesting nesting = {}) {
  R record{};
  KAVRO_TRY(detail::record_from_text(record_table(std::type_identity<R>{}), &record, text,
                                     nesting.enclosing_levels));
  return record;
}

// Reads a record from a JSON value, leaving the value untouched.
template <Record R, class Json>
  requires std::same_as<std::remove_cvref_t<Json>, nlohmann::json>
std::expected<R, std::string> from_json_value(Json&& value, Nesting nesting = {}) {
  // An rvalue is taken over (its texts and arrays moved into the record); anything else is
  // only read.
  constexpr bool take = std::is_rvalue_reference_v<Json&&> && !std::is_const_v<std::remove_reference_t<Json>>;
  R record{};
  auto& source = const_cast<std::remove_cvref_t<Json>&>(value);
  KAVRO_TRY(detail::record_from_value(record_table(std::type_identity<R>{}), &record, source, take,
                                      nesting.enclosing_levels));
  return record;
}

}  // namespace kavro::records
