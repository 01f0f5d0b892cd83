#pragma once
// SHA-256 digests as lower-case hexadecimal text.
#include <string>
#include <string_view>

namespace kavro::common {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace kavro::common
