#pragma once
// Text as the Unicode scalar values that typing and key names work with.
#include <string>
#include <string_view>

namespace kavro::computer {

// The scalar values of `text`; each ill-formed part of it becomes U+FFFD.
std::u32string scalars_of(std::string_view text);

}  // namespace kavro::computer
