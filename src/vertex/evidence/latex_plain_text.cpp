/*
 * Walks the answer line by line and either copies a line whole, when it belongs to fenced code, or
 * rewrites it. The fence state carries over from one line to the next, so lines must be handled in
 * order. Within a line, dollar signs are paired from the left; a pair that looks like math loses
 * its dollars and is turned into plain characters, another keeps them. HTML breaks are converted
 * in what remains after the last pair.
 */
#include "vertex/evidence/latex_plain_text.hpp"

#include <array>
#include <utility>

#include "vertex/evidence/text_scan.hpp"

namespace kavro::vertex::verdict {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces every occurrence of `from`, left to right without overlaps. A `from` that is a
// command (a backslash and letters) matches only where no letter follows it.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // The letter rule holds for "\le" but not for "\%" or "\,", which are replaced even when a
  // letter follows.
  const bool command = from.size() > 1 && from[0] == '\\' && is_ascii_letter(from[1]);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + 1)) {
    // The search moves on by one byte, so it can hit inside a stretch already replaced; such a hit
    // is passed over.
    if (at < start) continue;
    const std::size_t end = at + from.size();
    if (command && end < text.size() && is_ascii_letter(text[end])) continue;
    out.append(text.substr(start, at - start)).append(to);
    start = end;
  }
  out.append(text.substr(start));
  return out;
}

// It is the letter check in replace_all, not the order of this table, that keeps "\ge" from
// matching the start of "\geq".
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

std::string rewrite_math(std::string content) {
  // "\text{...}" keeps the words between its braces.
  // A replacement can complete a new "\text{" that starts at most five bytes before it.
  for (std::size_t at = content.find("\\text{"); at != std::string::npos;
       at = content.find("\\text{", at > 5 ? at - 5 : 0)) {
    const std::size_t close = content.find('}', at + 6);
    if (close == std::string::npos) break;
    // The closing brace goes first; erasing the command before it would shift the text and make
    // close point at the wrong character.
    content.erase(close, 1);
    content.erase(at, 6);
  }
  for (const auto& [from, to] : kMathReplacements) content = replace_all(content, from, to);
  std::string kept;
  kept.reserve(content.size());
  for (char c : content) {
    // Has to follow the replacements, which need these characters to match. A command missing from
    // the table keeps its letters: "\alpha" becomes "alpha".
    if (c != '\\' && c != '{' && c != '}' && c != '_') kept.push_back(c);
  }
  return join_words(kept);
}

std::string line_breaks_as_semicolons(std::string_view text) {
  std::string out = replace_all(text, "<br>", "; ");
  out = replace_all(out, "<br/>", "; ");
  return replace_all(out, "<br />", "; ");
}

// Keeps prices out: between the dollars of "$5 and $6" there is no mark, so it is no math. White
// space matters only for the underscore, so "a_1" counts and "a_1 and b" does not.
bool is_math(std::string_view content) {
  if (content.find_first_of("{\\^") != std::string_view::npos) return true;
  return content.find('_') != std::string_view::npos && !contains_white_space(content);
}

void rewrite_line(std::string_view rest, std::string& out) {
  while (true) {
    const std::size_t open = rest.find('$');
    const std::size_t close = open == std::string_view::npos ? open : rest.find('$', open + 1);
    // True both for a line without a dollar sign and for one whose last dollar has no partner.
    if (close == std::string_view::npos) {
      out.append(line_breaks_as_semicolons(rest));
      return;
    }
    const std::string_view content = rest.substr(open + 1, close - open - 1);
    if (is_math(content)) {
      out.append(rest.substr(0, open)).append(rewrite_math(std::string(content)));
      rest.remove_prefix(close + 1);
    } else {
      out.append(rest.substr(0, open + 1));
      // Consumes only the opening dollar, so the next one can open a pair of its own: "$5 or
      // $x^2$" becomes "$5 or x²".
      rest.remove_prefix(open + 1);
    }
  }
}

}  // namespace

std::string latex_to_plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_code = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    const bool fence = trim_leading_white_space(line).starts_with("```");
    if (fence) in_code = !in_code;
    // The closing fence has just set in_code to false, so fence is needed as well to copy that
    // line unchanged.
    if (in_code || fence) {
      out.append(line);
      continue;
    }
    // The line's own terminator is kept outside the math scan.
    const bool terminated = line.ends_with('\n');
    rewrite_line(terminated ? line.substr(0, line.size() - 1) : line, out);
    if (terminated) out.push_back('\n');
  }
  return out;
}

}  // namespace kavro::vertex::verdict
