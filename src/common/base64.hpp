#pragma once
// Standard Base64 (RFC 4648, the alphabet with "+" and "/", padded with "="), written and read
// strictly: a reader accepts only the one text the writer would give for the same bytes.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common {

// `bytes` in standard padded Base64.
std::string base64_encode(std::string_view bytes);

// The bytes of `text` when it is canonical standard Base64: a length that is a multiple of four,
// only alphabet characters, "=" only as the last one or two characters of the text, and the bits
// that the padding leaves over all zero. Anything else (white space, the URL alphabet, missing or
// extra padding) gives nothing.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace kavro::common
