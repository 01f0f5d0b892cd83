#pragma once
// Small UTF-8 helpers shared by the workspace tools.
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::local {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count);

// `text` without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Calls `on_line(number, line)` for each line of `text`: split at line feeds, a carriage return
// before the line feed dropped, a final line feed starting no extra line; numbers count from 1.
// Stops early when `on_line` returns false.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!on_line(++number, line)) return;
    start = end + 1;
  }
}

}  // namespace kavro::local
