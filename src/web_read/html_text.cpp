/*
 * Strips a page's markup by scanning strings. The scan finds tags in a lowercased copy and takes
 * the visible bytes from the original at the same offsets, so both must keep the same length. The
 * collected text then has its character references decoded, and last its white space collapsed;
 * the page title goes through those same two closing steps. The order matters: text that decodes
 * to "<b>" comes after tag removal and so stays visible. The functions share no state.
 */
#include "web_read/html_text.hpp"

#include <array>
#include <cstdint>

#include "common/utf8.hpp"

namespace kavro::web_read {
namespace {

// Written in lower case because they are compared with the lowered copy. None is a prefix of
// another, so their order does not change which one matches.
constexpr std::array<std::string_view, 4> kDroppedElements = {"script", "style", "noscript", "svg"};

// Changes single ASCII bytes in place and leaves the rest alone, so an offset found in the result
// is valid in the input. A lowering that could change the length would make html_to_text and
// html_page_title cut at wrong places.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The length of the character that starts at `i` (1 for a byte that starts none).
std::size_t character_length(std::string_view text, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  if (*p < 0x80) return 1;
  const std::size_t n = common::utf8_sequence_length(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  // A step of 0 would keep the scan in html_to_text on the same byte forever.
  return n == 0 ? 1 : n;
}

// Writes `c` as UTF-8: 0xE9 gives 0xC0|3 and 0x80|0x29, the bytes C3 A9. Surrogates and values
// above 0x10FFFF must be refused beforehand, as reference_value does.
void append_code_point(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scalar value of a numeric reference's body ("65", "x41", "+65"), when it is valid.
std::optional<std::uint32_t> reference_value(std::string_view body) {
  // The limit counts the "x" and the "+" too, and it keeps the sum below far inside 64 bits. A
  // longer body such as "0000000065" is refused even though its value is small.
  if (body.empty() || body.size() > 8) return std::nullopt;
  bool hex = false;
  if (body.front() == 'x' || body.front() == 'X') {
    hex = true;
    body.remove_prefix(1);
  }
  // The sign is taken after the "x", so "x+41" is valid while "+x41" fails at the "x", which is no
  // decimal digit.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : body) {
    const int digit = digit_value(c, hex);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  // Surrogates are no characters of their own and have no UTF-8 form.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Continues after each match in the source, so replaced text is not looked at again in the same
// pass: "&amp;amp;" becomes "&amp;". `from` must not be empty, or the search would never advance.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(from, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const auto piece : common::split_at_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// Numeric references go first, so the "&" from "&#38;lt;" completes "&lt;", which the named passes
// then turn into "<".
std::string decode_html_entities(std::string_view text) {
  std::string out;
  std::size_t position = 0;
  while (true) {
    const std::size_t at = text.find("&#", position);
    if (at == std::string_view::npos) {
      out.append(text.substr(position));
      break;
    }
    out.append(text.substr(position, at - position));
    const std::size_t semicolon = text.find(';', at + 2);
    std::optional<std::uint32_t> value;
    if (semicolon != std::string_view::npos) value = reference_value(text.substr(at + 2, semicolon - at - 2));
    if (value) {
      append_code_point(*value, out);
      position = semicolon + 1;
    } else {
      // Just the two characters are copied and the scan resumes behind them, so a valid reference
      // further on is still found: "&#&#65;" gives "&#A".
      out += "&#";
      position = at + 2;
    }
  }
  out = replace_all(std::move(out), "&nbsp;", " ");
  out = replace_all(std::move(out), "&quot;", "\"");
  out = replace_all(std::move(out), "&apos;", "'");
  out = replace_all(std::move(out), "&lt;", "<");
  out = replace_all(std::move(out), "&gt;", ">");
  // Last, so that "&amp;lt;" ends as the text "&lt;" and is not decoded a second time.
  out = replace_all(std::move(out), "&amp;", "&");
  return out;
}

std::string html_to_text(std::string_view html) {
  const std::string lower = ascii_lower(html);
  std::string out;
  std::size_t position = 0;
  while (position < html.size()) {
    if (html[position] != '<') {
      const std::size_t length = character_length(html, position);
      out.append(html.substr(position, length));
      position += length;
      continue;
    }
    const std::string_view after = std::string_view(lower).substr(position + 1);
    bool dropped = false;
    for (const auto name : kDroppedElements) {
      if (!after.starts_with(name)) continue;
      const std::string closing = "</" + std::string(name) + ">";
      // Jumps straight to the closing tag, so a "<" or ">" inside a script is not taken for
      // markup.
      const std::size_t end = lower.find(closing, position);
      // An element that is never closed swallows the rest of the page; the text before it is still
      // returned.
      if (end == std::string::npos) return collapse_white_space(decode_html_entities(out));
      position = end + closing.size();
      dropped = true;
      break;
    }
    if (dropped) continue;
    const std::size_t close = html.find('>', position);
    // A "<" with no ">" after it ends the scan: "a < b" gives "a".
    if (close == std::string_view::npos) break;
    const std::string_view tag = trim_ascii(std::string_view(lower).substr(position + 1, close - position - 1));
    const bool closing = tag.starts_with('/');
    std::string_view name = tag;
    while (name.starts_with('/')) name.remove_prefix(1);
    std::size_t name_end = 0;
    while (name_end < name.size() && !is_ascii_space(name[name_end]) && name[name_end] != '/') ++name_end;
    name = name.substr(0, name_end);
    // The whole name is compared, so "<s class=x>" counts as struck text but "<span>" does not.
    // The doubled spaces around the markers go when the white space is collapsed.
    if (name == "s" || name == "del" || name == "strike") out += closing ? kStruckClose : kStruckOpen;
    out += ' ';
    position = close + 1;
  }
  return collapse_white_space(decode_html_entities(out));
}

std::optional<std::string> html_page_title(std::string_view html) {
  const std::string lower = ascii_lower(html);
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::nullopt;
  const std::size_t start_tag_end = lower.find('>', open);
  if (start_tag_end == std::string::npos) return std::nullopt;
  const std::size_t start = start_tag_end + 1;
  const std::size_t end = lower.find("</title>", start);
  if (end == std::string::npos) return std::nullopt;
  // Tags are not removed here, because a title element holds text and no nested markup.
  const std::string cleaned =
      collapse_white_space(decode_html_entities(common::trim_unicode_whitespace(html.substr(start, end - start))));
  if (cleaned.empty()) return std::nullopt;
  // Cut after collapsing, so runs of white space do not use up the 200 characters.
  return std::string(common::first_scalars(cleaned, kTitleMaxCharacters));
}

}  // namespace kavro::web_read
