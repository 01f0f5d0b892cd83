/*
 * Answers small questions about text for progress messages: how to word a count, how many lines a
 * diff adds and removes, whether a number stands alone, and what a path's last name is. The
 * functions share no state and work on views of the caller's text. Only path_text_file_name builds
 * on another, falling back to the whole path when path_last_component finds no name.
 */
#include "vertex/evidence/progress_texts.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive prefix such as "C:" is a root, not a name.
bool is_drive_prefix(std::string_view component, std::size_t start) {
  // Only the very start of a path can hold a drive, so "C:\" names nothing while "a/C:" still
  // yields "C:".
  return start == 0 && component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string format_count_with_noun(std::uint64_t count, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", count, count == 1 ? singular : plural);
}

DiffLineCounts count_diff_added_removed_lines(std::string_view diff) {
  DiffLineCounts counts;
  common::for_each_line(diff, [&](std::size_t, std::string_view line) {
    if (line.empty()) return true;
    // Tested before the single signs, otherwise the header "+++ b/x" would count as an added line.
    if (line.size() >= 3 && (line.starts_with("+++") || line.starts_with("---"))) return true;
    if (line.front() == '+') ++counts.added;
    if (line.front() == '-') ++counts.removed;
    return true;
  });
  return counts;
}

bool contains_standalone_number(std::string_view text, std::string_view number) {
  if (number.empty()) return false;
  // A rejected match does not end the search: for "12" in "112 12" the match at 1 follows a digit,
  // and the one at 4 succeeds.
  for (std::size_t at = text.find(number); at != std::string_view::npos; at = text.find(number, at + 1)) {
    if (at > 0) {
      const char before = text[at - 1];
      if (is_ascii_digit(before) || before == ',' || before == '.') continue;
    }
    const std::size_t after = at + number.size();
    if (after < text.size() && is_ascii_digit(text[after])) continue;
    return true;
  }
  return false;
}

std::string path_text_file_name(std::string_view path) {
  return std::string(path_last_component(path).value_or(path));
}

std::optional<std::string_view> path_last_component(std::string_view path) {
  std::size_t end = path.size();
  // Works backwards from the end. For "src/app/./" the first pass finds "." and moves `end` to its
  // start, and the second returns "app"; each "." shortens the rest, so the loop ends.
  while (end > 0) {
    while (end > 0 && is_separator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    const std::string_view component = path.substr(start, end - start);
    if (component == ".") {
      end = start;
      continue;
    }
    // An empty component means only separators were left. ".." stops the search rather than being
    // skipped, since the name before it is not where the path leads.
    if (component.empty() || component == ".." || is_drive_prefix(component, start) ||
        !common::is_valid_utf8(component)) {
      break;
    }
    // The view points into the caller's path and is valid only as long as that text.
    return component;
  }
  return std::nullopt;
}

}  // namespace kavro::vertex
