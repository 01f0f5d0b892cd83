#pragma once
// application/x-www-form-urlencoded bodies.
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kavro::common::http {

// Every byte of `text` except ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// "name=value&name=value" with each name and value percent-encoded, in the order given.
std::string form_urlencode(std::span<const std::pair<std::string_view, std::string_view>> fields);

}  // namespace kavro::common::http
