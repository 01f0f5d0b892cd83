#pragma once
// Reading a few members of a JSON object straight from its text (a message held as its text,
// records/json_text_value.hpp), without building its tree: a reader that looks at three members
// of every message of a long chat then costs one pass over the texts and no allocation.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::records {

// The raw text of the member of each of `keys` in the object `text` (an empty view for a key it
// does not hold; of two equal keys the later), into `values` (as many as `keys`). False, with
// `values` empty, when `text` is not an object that reads.
bool object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                         std::span<std::string_view> values);

// The text held by the raw JSON string `raw` (its quotes included): a view into `raw` when it has
// no escapes, else decoded into `buffer`. Nothing when `raw` is not a string.
std::optional<std::string_view> string_of_text(std::string_view raw, std::string& buffer);

}  // namespace kavro::records
