#pragma once
// The site part of an address as plain text, without parsing it: what the chat shows as the
// place a page came from.
#include <string>
#include <string_view>

namespace kavro::common::url {

// The text after the first "://" up to the next "://" (the whole text without one), cut before
// its first "/", "?" or "#", every leading "www." removed. Case is kept; "" gives "".
std::string url_host_key(std::string_view url);

}  // namespace kavro::common::url
