#include "vertex/connection/latex_plain_text.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <unicode/utf8.h>

#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

constexpr std::string_view kDisplayDelimiter = "$$";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces every occurrence of `from`, left to right without overlaps. A `from` that is a
// command (a backslash and letters) matches only where no letter follows it.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  const bool command = from.size() > 1 && from[0] == '\\' && is_ascii_letter(from[1]);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + 1)) {
    if (at < start) continue;
    const std::size_t end = at + from.size();
    if (command && end < text.size() && is_ascii_letter(text[end])) continue;
    out.append(text.substr(start, at - start)).append(to);
    start = end;
  }
  out.append(text.substr(start));
  return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMathReplacements = {{
    {"\\left", ""},
    {"\\right", ""},
    {"\\geq", "≥"},
    {"\\ge", "≥"},
    {"\\leq", "≤"},
    {"\\le", "≤"},
    {"\\times", "×"},
    {"\\approx", "≈"},
    {"\\cdot", "·"},
    {"\\pm", "±"},
    {"\\%", "%"},
    {"\\,", " "},
    {"^{2}", "²"},
    {"^{3}", "³"},
    {"^2", "²"},
    {"^3", "³"},
    {"_{2}", "₂"},
    {"_2", "₂"},
    {"_3", "₃"},
}};

std::string join_words(std::string_view text) {
  std::string out;
  for (const std::string_view word : common::split_at_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// The plain form of a math span's content, or nothing when something in it has no plain form.
std::optional<std::string> rewrite_math(std::string content) {
  // "\text{...}" keeps the words between its braces.
  // A replacement can complete a new "\text{" that starts at most five bytes before it.
  for (std::size_t at = content.find("\\text{"); at != std::string::npos;
       at = content.find("\\text{", at > 5 ? at - 5 : 0)) {
    const std::size_t close = content.find('}', at + 6);
    if (close == std::string::npos) break;
    content.erase(close, 1);
    content.erase(at, 6);
  }
  for (const auto& [from, to] : kMathReplacements) content = replace_all(content, from, to);
  if (content.find_first_of("\\^_") != std::string::npos) return std::nullopt;
  std::string kept;
  kept.reserve(content.size());
  for (char c : content) {
    if (c != '{' && c != '}') kept.push_back(c);
  }
  return join_words(kept);
}

std::string line_breaks_as_semicolons(std::string_view text) {
  std::string out = replace_all(text, "<br>", "; ");
  out = replace_all(out, "<br/>", "; ");
  return replace_all(out, "<br />", "; ");
}

bool contains_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (common::is_unicode_white_space(c)) return true;
  }
  return false;
}

bool is_math(std::string_view content) {
  if (content.find_first_of("{\\^") != std::string_view::npos) return true;
  return content.find('_') != std::string_view::npos && !contains_white_space(content);
}

// Rewrites one line (without its terminator) into `out`. Returns true when the line opens a
// display block that it does not close: the lines after it belong to that block.
bool rewrite_line(std::string_view rest, std::string& out) {
  while (true) {
    const std::size_t open = rest.find('$');
    if (open != std::string_view::npos && rest.substr(open).starts_with(kDisplayDelimiter)) {
      const std::size_t close = rest.find(kDisplayDelimiter, open + kDisplayDelimiter.size());
      if (close == std::string_view::npos) {
        out.append(rest);
        return true;
      }
      out.append(rest.substr(0, close + kDisplayDelimiter.size()));
      rest.remove_prefix(close + kDisplayDelimiter.size());
      continue;
    }
    const std::size_t close = open == std::string_view::npos ? open : rest.find('$', open + 1);
    if (close == std::string_view::npos) {
      out.append(line_breaks_as_semicolons(rest));
      return false;
    }
    const std::string_view content = rest.substr(open + 1, close - open - 1);
    std::optional<std::string> plain;
    if (is_math(content)) {
      plain = rewrite_math(std::string(content));
      if (!plain) {
        // Kept as written: the whole span, both dollars included.
        out.append(rest.substr(0, close + 1));
        rest.remove_prefix(close + 1);
        continue;
      }
      out.append(rest.substr(0, open)).append(*plain);
      rest.remove_prefix(close + 1);
    } else {
      out.append(rest.substr(0, open + 1));
      rest.remove_prefix(open + 1);
    }
  }
}

std::string_view trim_leading_white_space(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

}  // namespace

std::string latex_to_plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_code = false;
  bool in_display = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    start = end;
    if (in_display) {
      // Up to the closing "$$" the block is copied as it stands; the rest of its line is text.
      const std::size_t close = line.find(kDisplayDelimiter);
      if (close == std::string_view::npos) {
        out.append(line);
        continue;
      }
      out.append(line.substr(0, close + kDisplayDelimiter.size()));
      line.remove_prefix(close + kDisplayDelimiter.size());
      in_display = false;
    } else {
      const bool fence = trim_leading_white_space(line).starts_with("```");
      if (fence) in_code = !in_code;
      if (in_code || fence) {
        out.append(line);
        continue;
      }
    }
    // The line's own terminator is kept outside the math scan.
    const bool terminated = line.ends_with('\n');
    in_display = rewrite_line(terminated ? line.substr(0, line.size() - 1) : line, out);
    if (terminated) out.push_back('\n');
  }
  return out;
}

}  // namespace kavro::vertex
