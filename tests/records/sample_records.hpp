#pragma once
// Small records that exercise every field type and policy of the record layer.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enum.hpp"
#include "records/record.hpp"
#include "records/record_table.hpp"

namespace kavro::records::testing {

KAVRO_ENUM(Colour, Red, Green, Blue);
KAVRO_ENUM(Side, Left, Right);

// Two fields, refused keys: "`a` or `b`" in its texts.
struct Pair {
  std::string a;
  std::uint8_t b = 0;
  bool operator==(const Pair&) const = default;
};
const RecordTable& record_table(std::type_identity<Pair>);

// One field: "expected `only`" and "with 1 element".
struct Single {
  std::uint8_t only = 0;
};
const RecordTable& record_table(std::type_identity<Single>);

// Every field type; undeclared keys skipped.
struct Sample {
  std::string text;
  bool flag = false;
  std::uint8_t small = 0;
  std::uint32_t medium = 0;
  std::uint64_t large = 0;
  std::int64_t signed_value = 0;
  double real = 0;
  std::filesystem::path where;
  nlohmann::json any;
  std::optional<std::string> note;       // optional: must be present in the array form
  std::vector<std::string> tags;         // defaulted
  std::map<std::string, std::uint32_t> counts;            // defaulted
  std::unordered_map<std::string, Colour> preferences;    // defaulted
  Colour colour = Colour::Red;                            // defaulted
  std::optional<Pair> pair;                               // defaulted
  std::vector<Pair> pairs;                                // defaulted
  bool operator==(const Sample&) const = default;
};
const RecordTable& record_table(std::type_identity<Sample>);

// Undeclared keys kept in `metadata`.
struct Kept {
  std::string id;
  Metadata metadata;
};
const RecordTable& record_table(std::type_identity<Kept>);

// A field left out when absent (placed first, so that no separator is left behind).
struct Attachment {
  std::optional<std::string> preview;
  std::string name;
  bool operator==(const Attachment&) const = default;
};
const RecordTable& record_table(std::type_identity<Attachment>);

// A member added after the array form was fixed: in the object form only, written when present.
struct Stamped {
  std::string id;
  std::optional<bool> late;
  bool operator==(const Stamped&) const = default;
};
const RecordTable& record_table(std::type_identity<Stamped>);

// A record that nests others: used for depth counting.
struct Holder {
  std::vector<Sample> samples;
};
const RecordTable& record_table(std::type_identity<Holder>);

}  // namespace kavro::records::testing
