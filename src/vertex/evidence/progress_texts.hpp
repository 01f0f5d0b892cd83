#pragma once
// Small text operations of progress narration and reports: a count with its noun, the added and
// removed lines of a diff, whether a number stands on its own in a text, and the file name of a
// path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::vertex {

// "1 prueba", "3 pruebas", "0 pruebas": the count, a space and the singular noun for 1, the
// plural noun otherwise.
std::string format_count_with_noun(std::uint64_t count, std::string_view singular, std::string_view plural);

struct DiffLineCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
  friend bool operator==(const DiffLineCounts&, const DiffLineCounts&) = default;
};

// The lines of a unified diff that start with "+" (added) and "-" (removed); empty lines and the
// file headers (lines of three or more characters that start with "+++" or "---") do not count.
DiffLineCounts count_diff_added_removed_lines(std::string_view diff);

// True when the decimal text `number` occurs in `text` on its own: not preceded by an ASCII
// digit, "," or "." (a decimal part) and not followed by an ASCII digit. A number followed by
// "," or "." still counts. An empty `number` never occurs.
bool contains_standalone_number(std::string_view text, std::string_view number);

// The last named component of a path, "\" and "/" both separating components (a trailing
// separator and "." components are passed over); the whole path when it names none, as a bare
// root ("/", "C:\") or a path that ends in "..".
std::string path_text_file_name(std::string_view path);

// The last named component of a path as above, or nothing when the path names none.
std::optional<std::string_view> path_last_component(std::string_view path);

}  // namespace kavro::vertex
