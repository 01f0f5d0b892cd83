#pragma once
// Plain substring search for a list of markers, in linear time (glibc's two-way memmem).
#include <span>
#include <string_view>

namespace kavro::common {

// True when `haystack` contains `needle` as a plain byte substring (an empty needle counts).
bool contains_bytes(std::string_view haystack, std::string_view needle);

// True when `haystack` contains one of `markers`; they are sought in order and the first hit
// ends the search.
bool contains_any_marker(std::string_view haystack, std::span<const std::string_view> markers);

}  // namespace kavro::common
