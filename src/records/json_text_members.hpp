#pragma once
// Reading a few members of a JSON object straight from its text (a message held as its text,
// records/json_text_value.hpp), without building its tree: a reader that looks at three members
// of every message of a long chat then costs one pass over the texts and no allocation.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::records {

class JsonTextValue;

// The raw text of the member of each of `keys` in the object `text` (an empty view for a key it
// does not hold; of two equal keys the later), into `values` (as many as `keys`). False, with
// `values` empty, when `text` is not an object that reads.
bool object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                         std::span<std::string_view> values);

// The same for a text known to be canonical: the text of a JsonTextValue (its text()), or a
// member's value read from one. It relies on what the writer guarantees (no white space, keys
// ascending and unique, escapes in their one form): the members before, between and after those
// asked for are skipped without being decoded, and the reading stops once every asked key is
// found or passed. Each of `keys` must be a text that JSON holds without escapes. False, with
// `values` empty, when `text` is not an object.
bool canonical_object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                                   std::span<std::string_view> values);

// The members of each of `keys` of a held value, read from its text without building its tree:
// a value changed in place (whose text is stale) is first written afresh into `rewritten`, which
// then holds what `values` point into. False, with `values` empty, when the value is not an
// object.
bool held_object_member_texts(const JsonTextValue& value, std::span<const std::string_view> keys,
                              std::span<std::string_view> values, std::string& rewritten);

// The text of the string member `key` of a held value, read from its text without building its
// tree (a value changed in place, whose text is stale, from the tree it already has). Nothing when
// the value is not an object or the member is missing or not a string. `key` holds no escapes.
std::optional<std::string> held_string_member(const JsonTextValue& value, std::string_view key);

// The text held by the raw JSON string `raw` (its quotes included): a view into `raw` when it has
// no escapes, else decoded into `buffer`. Nothing when `raw` is not a string.
std::optional<std::string_view> string_of_text(std::string_view raw, std::string& buffer);

}  // namespace kavro::records
