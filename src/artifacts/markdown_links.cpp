#include "artifacts/markdown_links.hpp"

#include <optional>

#include "common/utf8.hpp"

namespace kavro::artifacts {
namespace {

struct Link {
  std::string_view label;
  std::string_view address;
  std::size_t end = 0;  // the offset just after the closing parenthesis
};

// The offset of the "]" that closes the label opened at `open`, on the same line.
std::optional<std::size_t> label_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') return std::nullopt;
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The offset of the ")" that closes the destination opened at `open`; parentheses inside the
// address nest, as in "https://es.example/wiki/Río_(Chile)".
std::optional<std::size_t> destination_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') return std::nullopt;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
  }
  return std::nullopt;
}

// The address of a destination: inside "<…>" when so written, else its first word (a title in
// quotes may follow it).
std::string_view address_of(std::string_view destination) {
  destination = common::trim_unicode_whitespace(destination);
  if (destination.starts_with('<')) {
    const std::size_t close = destination.find('>');
    return close == std::string_view::npos ? std::string_view() : destination.substr(1, close - 1);
  }
  return destination.substr(0, destination.find_first_of(" \t"));
}

// The link whose "[" is at `open`, when a whole link with an address starts there.
std::optional<Link> link_at(std::string_view text, std::size_t open) {
  const auto close = label_end(text, open);
  if (!close || *close + 1 >= text.size() || text[*close + 1] != '(') return std::nullopt;
  const auto end = destination_end(text, *close + 1);
  if (!end) return std::nullopt;
  const std::string_view address = address_of(text.substr(*close + 2, *end - *close - 2));
  if (address.empty()) return std::nullopt;
  return Link{common::trim_unicode_whitespace(text.substr(open + 1, *close - open - 1)), address, *end + 1};
}

}  // namespace

std::string markdown_links_as_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '`') {
      const std::size_t closing = text.find('`', i + 1);
      const std::size_t end = closing == std::string_view::npos ? text.size() : closing + 1;
      out += text.substr(i, end - i);
      i = end;
      continue;
    }
    const bool image = c == '!' && i + 1 < text.size() && text[i + 1] == '[';
    if (c == '[' || image) {
      const std::size_t open = image ? i + 1 : i;
      if (const auto link = link_at(text, open)) {
        const std::string label = markdown_links_as_text(link->label);
        if (label.empty() || label == link->address) {
          out += link->address;
        } else {
          out += label + " (" + std::string(link->address) + ")";
        }
        i = link->end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace kavro::artifacts
