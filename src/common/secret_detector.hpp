#pragma once
// The basic secret detector: applied before text leaves the machine or is written.
#include <string_view>

namespace kavro::common {

// True when the Unicode lower-case form of UTF-8 `text` contains, as a plain substring, one
// of ten markers: the start of any PEM block ("-----begin "), the OpenAI project key prefix,
// the Anthropic key prefix, the GitHub classic and fine-grained token prefixes,
// "private_key", "api_key=", "api_key\":", "authorization: bearer" and "password=".
// No other normalisation: a marker inside a longer word counts; one broken by a space or a
// line break does not. Linear in the length of the text; one lower-cased copy.
bool contains_secret_like_text(std::string_view text);

// The same check, lower-casing into `scratch` (its room kept for the next call) instead of a
// new copy: for a caller that checks many short texts one after another.
bool contains_secret_like_text(std::string_view text, std::string& scratch);

}  // namespace kavro::common
