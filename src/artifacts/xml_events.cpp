/*
 * Walks an XML text once from left to right and hands out one event per call, with views into the
 * caller's buffer instead of copies, so that buffer must outlive the reader and its events. next()
 * first checks the characters of the whole text, then takes a run of text itself or leaves markup
 * to markup(), which sends tags to tag() and end_tag(). Those two share the stack of open names: a
 * start tag pushes, an end tag must match the top and pops it. The position moves only once a
 * piece is accepted, so a call repeated after an error fails again at the same place.
 */
#include "artifacts/xml_events.hpp"

#include <cstdint>

#include "common/try.hpp"
#include "common/utf8.hpp"

namespace kavro::artifacts {
namespace {

using XmlFailure = std::unexpected<XmlError>;

constexpr XmlFailure kMalformed{XmlError::Malformed};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every byte from 0x80 up passes, so a multi-byte UTF-8 character in a name needs no decoding
// here.
bool is_name_start(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool is_name(std::string_view text) {
  if (text.empty() || !is_name_start(text.front())) return false;
  for (char c : text) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The whole document is UTF-8 made of characters XML 1.0 allows.
bool holds_only_xml_characters(std::string_view data) {
  // Must come first: the loop steps by the sequence length of each lead byte, which holds only in
  // valid UTF-8. Validity also rules out surrogates and values over 0x10FFFF, so just two
  // multi-byte characters remain to refuse.
  if (!common::is_valid_utf8(data)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto* end = p + data.size();
  while (p < end) {
    if (*p < 0x80) {
      if (!is_xml_char(*p)) return false;
      ++p;
      continue;
    }
    const std::size_t length = common::utf8_sequence_length(p, end);
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return false;
    p += length;
  }
  return true;
}

// A reference's body between '&' and ';': a name, "#digits" or "#xhex" naming an XML character.
bool is_reference(std::string_view body) {
  // For "#x41" the digits are "41" and the value is 4 * 16 + 1 = 65, an allowed character; "#0" is
  // read as 0 and refused. A lone "#" falls through to is_name, which refuses it.
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      // Checked after each digit, so the next multiplication starts from at most 0x10FFFF and
      // cannot overflow 32 bits.
      if (value > 0x10FFFF) return false;
    }
    return is_xml_char(value);
  }
  // Only the form of the name counts; whether an entity of that name is declared is not looked up.
  return is_name(body);
}

// Every '&' of character data or of an attribute value starts a reference.
bool references_well_formed(std::string_view text) {
  std::size_t at = 0;
  while ((at = text.find('&', at)) != std::string_view::npos) {
    const std::size_t semicolon = text.find(';', at + 1);
    // In "a & b;" the body is " b", which is not a name, so a bare ampersand fails even when a
    // semicolon follows.
    if (semicolon == std::string_view::npos || !is_reference(text.substr(at + 1, semicolon - at - 1))) return false;
    at = semicolon + 1;
  }
  return true;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

}  // namespace

std::string_view xml_local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The callback runs as soon as its own attribute is accepted, so it may already have seen earlier
// ones when a later one makes the list Malformed. An empty or blank list succeeds without a call.
std::expected<void, XmlError> for_each_xml_attribute(
    std::string_view attributes, const std::function<void(std::string_view, std::string_view)>& on_attribute) {
  std::vector<std::string_view> names;
  std::size_t at = skip_space(attributes, 0);
  while (at < attributes.size()) {
    const std::size_t name_start = at;
    while (at < attributes.size() && is_name_char(attributes[at])) ++at;
    const std::string_view name = attributes.substr(name_start, at - name_start);
    if (!is_name(name)) return kMalformed;
    at = skip_space(attributes, at);
    if (at >= attributes.size() || attributes[at] != '=') return kMalformed;
    at = skip_space(attributes, at + 1);
    if (at >= attributes.size() || (attributes[at] != '"' && attributes[at] != '\'')) return kMalformed;
    const char quote = attributes[at];
    const std::size_t close = attributes.find(quote, at + 1);
    if (close == std::string_view::npos) return kMalformed;
    const std::string_view value = attributes.substr(at + 1, close - at - 1);
    if (value.find('<') != std::string_view::npos || !references_well_formed(value)) return kMalformed;
    // Names are compared as written, prefix included, so "a:x" and "x" can stand together.
    for (std::string_view seen : names) {
      if (seen == name) return kMalformed;
    }
    names.push_back(name);
    on_attribute(name, value);
    at = close + 1;
    // Attributes are separated by white space.
    if (at < attributes.size() && !is_space(attributes[at])) return kMalformed;
    at = skip_space(attributes, at);
  }
  return {};
}

std::expected<XmlEvent, XmlError> XmlEventReader::next() {
  if (!checked_) {
    if (!holds_only_xml_characters(data_)) return kMalformed;
    checked_ = true;
  }
  // Reaching the end with elements still open is not an error here; the caller learns of them from
  // depth().
  if (at_ >= data_.size()) return XmlEvent{};
  if (data_[at_] == '<') return markup();
  const std::size_t end = std::min(data_.find('<', at_), data_.size());
  const std::string_view text = data_.substr(at_, end - at_);
  if (text.find("]]>") != std::string_view::npos || !references_well_formed(text)) return kMalformed;
  at_ = end;
  return XmlEvent{XmlEventKind::Text, {}, {}, text};
}

std::expected<XmlEvent, XmlError> XmlEventReader::markup() {
  const std::string_view rest = data_.substr(at_);
  if (rest.starts_with("<?")) {
    // When '>' follows the opening question mark at once, this matches at 1 and the length below
    // wraps round; the body then starts with '>', which no name does, so it is refused.
    const std::size_t close = rest.find("?>");
    if (close == std::string_view::npos) return kMalformed;
    const std::string_view body = rest.substr(2, close - 2);
    std::size_t name_end = 0;
    while (name_end < body.size() && !is_space(body[name_end])) ++name_end;
    const std::string_view target = body.substr(0, name_end);
    if (!is_name(target)) return kMalformed;
    const bool declaration = target == "xml";
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "XML" or "Xml" is
    // recognised and refused. The exact "xml" is taken only at offset 0, so even a space before
    // the declaration refuses it.
    const bool reserved = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                          (target[2] | 0x20) == 'l';
    if ((declaration && at_ != 0) || (reserved && !declaration)) return kMalformed;
    at_ += close + 2;
    return XmlEvent{declaration ? XmlEventKind::Declaration : XmlEventKind::ProcessingInstruction, target, {},
                    body.substr(name_end)};
  }
  if (rest.starts_with("<!--")) {
    // The first "--" must be the one that closes, so a body such as "a--b" is refused. Searching
    // from 4 keeps the opening dashes from counting as the closing ones.
    const std::size_t close = rest.find("--", 4);
    if (close == std::string_view::npos || !rest.substr(close).starts_with("-->")) return kMalformed;
    at_ += close + 3;
    return XmlEvent{XmlEventKind::Comment, {}, {}, rest.substr(4, close - 4)};
  }
  if (rest.starts_with("<![CDATA[")) {
    const std::size_t close = rest.find("]]>", 9);
    if (close == std::string_view::npos) return kMalformed;
    at_ += close + 3;
    return XmlEvent{XmlEventKind::CData, {}, {}, rest.substr(9, close - 9)};
  }
  if (rest.starts_with("<!DOCTYPE")) {
    // Its extent only: quoted literals and an internal subset may hold '>'.
    char quote = 0;
    bool subset = false;
    for (std::size_t i = 9; i < rest.size(); ++i) {
      const char c = rest[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        subset = true;
      } else if (c == ']') {
        subset = false;
      } else if (c == '>' && !subset) {
        at_ += i + 1;
        return XmlEvent{XmlEventKind::DocumentType, {}, {}, rest.substr(9, i - 9)};
      }
    }
    return kMalformed;
  }
  if (rest.starts_with("</")) return end_tag();
  return tag();
}

std::expected<XmlEvent, XmlError> XmlEventReader::tag() {
  const std::string_view rest = data_.substr(at_);
  std::size_t at = 1;
  while (at < rest.size() && is_name_char(rest[at])) ++at;
  const std::string_view name = rest.substr(1, at - 1);
  if (!is_name(name)) return kMalformed;
  // A '>' inside a quoted value does not end the tag, so the open quote is tracked up to the real
  // end.
  char quote = 0;
  std::size_t close = std::string_view::npos;
  for (std::size_t i = at; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return kMalformed;
    } else if (c == '>') {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return kMalformed;
  // For an element a with b="1" and a closing slash, the name ends at 2 and '>' is at 9, so the
  // slash at 8 is cut off and the list is the six characters from 2.
  const bool empty = rest[close - 1] == '/' && close - 1 >= at;
  const std::string_view attributes = rest.substr(at, (empty ? close - 1 : close) - at);
  // The name ends at white space or at the end of the tag.
  if (!attributes.empty() && !is_space(attributes.front())) return kMalformed;
  // The list is checked with a callback that does nothing, so a tag event carries only a list that
  // for_each_xml_attribute accepts when the caller walks it later.
  KAVRO_TRY(for_each_xml_attribute(attributes, [](std::string_view, std::string_view) {}));
  at_ += close + 1;
  // An empty tag closes itself, so it never enters the stack and depth() stays as it was.
  if (!empty) open_.push_back(name);
  return XmlEvent{empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag, name, attributes, {}};
}

std::expected<XmlEvent, XmlError> XmlEventReader::end_tag() {
  const std::string_view rest = data_.substr(at_);
  std::size_t at = 2;
  while (at < rest.size() && is_name_char(rest[at])) ++at;
  const std::string_view name = rest.substr(2, at - 2);
  if (!is_name(name)) return kMalformed;
  at = skip_space(rest, at);
  if (at >= rest.size() || rest[at] != '>') return kMalformed;
  if (open_.empty()) return std::unexpected(XmlError::UnopenedEndTag);
  if (open_.back() != name) return std::unexpected(XmlError::MismatchedEndTag);
  open_.pop_back();
  at_ += at + 1;
  return XmlEvent{XmlEventKind::EndTag, name, {}, {}};
}

}  // namespace kavro::artifacts
