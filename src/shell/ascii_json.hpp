#pragma once

#include <string>
#include <string_view>

namespace kavro::shell {

// JSON text with every character past ASCII written as a \u escape (two, as a surrogate pair, past
// U+FFFF), so that it reads back to the same value. The web engine keeps an all-ASCII string at a
// byte a character, but a whole answer at two bytes a character once one character in it is past
// U+00FF: the store's snapshot, a megabyte, is handed to the page as such a string several times a
// turn, and the program's script engine holds each until its next collection. Bytes that are not
// valid UTF-8 are left as they are.
std::string ascii_json(std::string_view text);

}  // namespace kavro::shell
