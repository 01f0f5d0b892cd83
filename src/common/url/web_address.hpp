#pragma once
// Web addresses compared as pages: parsed and serialised by the web's URL rules (scheme and host
// in lower case, international host names in their ASCII form, default ports dropped, dot
// segments resolved, the characters that must be escaped escaped), with the fragment dropped.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common::url {

// The serialised form of `text` parsed as an absolute URL, without its fragment; nothing when
// it does not parse.
std::optional<std::string> web_address_without_fragment(std::string_view text);

// The same with the fragment kept (escaped as the URL rules escape it): the address as a browser
// would be handed it.
std::optional<std::string> web_address_serialised(std::string_view text);

}  // namespace kavro::common::url
