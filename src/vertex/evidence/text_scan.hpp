#pragma once
// Unicode character tests and splits over UTF-8 text that the verdict's rules share.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex::verdict {

// Whether the code point has the White_Space property.
bool is_white_space(char32_t c);
// Whether the code point is alphabetic or numeric.
bool is_alphanumeric(char32_t c);

bool contains_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

// The pieces of `text` between runs of white space, empty ones dropped.
std::vector<std::string_view> split_white_space(std::string_view text);
// Those pieces joined with single spaces.
std::string join_words(std::string_view text);


// The number of Unicode scalar values; bytes that are not UTF-8 count one each.
std::size_t character_count(std::string_view text);

}  // namespace kavro::vertex::verdict
