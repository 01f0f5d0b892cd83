#include "intake/office_xml.hpp"

#include <pugixml.hpp>

#include <cstdint>

#include "common/try.hpp"
#include "common/utf8.hpp"

namespace kavro::intake {
namespace {

// The parse keeps text as written (no references resolved, no line ends normalised, text of
// white space alone kept) and reports document type declarations, which are refused.
constexpr unsigned kParseOptions = pugi::parse_minimal | pugi::parse_doctype | pugi::parse_ws_pcdata;

std::string_view local_name(const char* name) {
  std::string_view view(name);
  if (const auto colon = view.find(':'); colon != std::string_view::npos) view.remove_prefix(colon + 1);
  return view;
}

bool is_text_element(std::string_view local) { return local == "t" || local == "f" || local == "v"; }

// Whether the element whose name starts at `offset` of `xml` was written as an empty-element
// tag ("<x/>", "<x a='1'/>"), which the rules ignore as a whole. The tag is well-formed, since
// the parse accepted it: its end is the first '>' outside quoted attribute values.
bool written_empty(std::string_view xml, std::ptrdiff_t offset) {
  char quote = 0;
  for (std::size_t at = static_cast<std::size_t>(offset); at < xml.size(); ++at) {
    const char c = xml[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at > 0 && xml[at - 1] == '/';
    }
  }
  return false;
}

// The scalar value of a numeric reference's body ("#65", "#x41"), or nothing.
bool numeric_reference(std::string_view body, std::uint32_t& code) {
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > 0x10FFFF) return false;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  code = static_cast<std::uint32_t>(value);
  return true;
}

class PartWalk {
 public:
  PartWalk(std::string_view xml, std::string& text,
           const std::function<std::expected<void, std::string>(const std::string&)>& before_event)
      : xml_(xml), text_(text), before_event_(before_event) {}

  // Every node of the parsed document in document order, its end after its children; the walk
  // keeps no stack of its own, so nesting depth costs nothing.
  std::expected<void, std::string> walk(const pugi::xml_document& document) {
    pugi::xml_node node = document.first_child();
    while (node) {
      KAVRO_TRY(start(node));
      if (opened(node) && node.first_child()) {
        node = node.first_child();
        continue;
      }
      if (opened(node)) {
        KAVRO_TRY(end(node));
      }
      while (node && !node.next_sibling()) {
        node = node.parent();
        if (!node || node == document) return {};
        KAVRO_TRY(end(node));
      }
      if (node) node = node.next_sibling();
    }
    return {};
  }

  std::expected<void, std::string> at_end() { return before_event_(text_); }

 private:
  // An element written with start and end tags; an empty-element tag is one ignored event.
  bool opened(const pugi::xml_node& node) const {
    return node.type() == pugi::node_element && !written_empty(xml_, node.offset_debug());
  }

  std::expected<void, std::string> start(const pugi::xml_node& node) {
    KAVRO_TRY(before_event_(text_));
    switch (node.type()) {
      case pugi::node_element:
        if (!opened(node)) return {};
        if (const auto local = local_name(node.name()); local == "row") {
          text_.push_back('\n');
          text_mode_ = false;
        } else {
          text_mode_ = is_text_element(local);
        }
        return {};
      case pugi::node_pcdata: return text(node.value());
      case pugi::node_doctype: return std::unexpected(std::string(kDtdRefusedText));
      default: return {};
    }
  }

  std::expected<void, std::string> end(const pugi::xml_node& node) {
    KAVRO_TRY(before_event_(text_));
    const auto local = local_name(node.name());
    if (local == "p") text_.push_back('\n');
    else if (is_text_element(local)) text_.push_back(' ');
    text_mode_ = false;
    return {};
  }

  std::expected<void, std::string> text(std::string_view raw) {
    if (!text_mode_) return {};
    if (!common::is_valid_utf8(raw)) return std::unexpected(std::string(kOfficeTextNotUtf8Text));
    if (!resolve_xml_references(raw, text_)) return std::unexpected(std::string(kXmlEntityRefusedText));
    return {};
  }

  std::string_view xml_;
  std::string& text_;
  const std::function<std::expected<void, std::string>(const std::string&)>& before_event_;
  bool text_mode_ = false;
};

}  // namespace

bool resolve_xml_references(std::string_view raw, std::string& out) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t amp = raw.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(at));
      return true;
    }
    out.append(raw.substr(at, amp - at));
    const std::size_t semicolon = raw.find(';', amp + 1);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view body = raw.substr(amp + 1, semicolon - amp - 1);
    std::uint32_t code = 0;
    if (body == "lt") out.push_back('<');
    else if (body == "gt") out.push_back('>');
    else if (body == "amp") out.push_back('&');
    else if (body == "apos") out.push_back('\'');
    else if (body == "quot") out.push_back('"');
    else if (numeric_reference(body, code)) common::append_utf8(out, code);
    else return false;
    at = semicolon + 1;
  }
  return true;
}

std::expected<void, std::string> office_xml_append_text(
    std::string_view xml, std::string& text,
    const std::function<std::expected<void, std::string>(const std::string& text)>& before_event) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  // What was parsed before a failure is walked first, so that a refusal met on the way (a
  // declaration, a reference, the size) is reported as a reader meeting it in order would.
  PartWalk walk(xml, text, before_event);
  KAVRO_TRY(walk.walk(document));
  KAVRO_TRY(walk.at_end());
  if (parsed.status == pugi::status_bad_doctype) return std::unexpected(std::string(kDtdRefusedText));
  if (!parsed) return std::unexpected(std::string(kXmlInvalidText));
  return {};
}

}  // namespace kavro::intake
