#pragma once
// Texts as sequences of characters (Unicode scalar values), for the voice rules that count and
// cut by characters, never by bytes.
#include <string>
#include <string_view>

namespace kavro::vertex::voice {

// The characters of UTF-8 `text`; each ill-formed byte becomes U+FFFD.
std::u32string decode_scalars(std::string_view text);

// The UTF-8 text of `scalars`.
std::string encode_scalars(std::u32string_view scalars);

}  // namespace kavro::vertex::voice
