#pragma once
// The visible text of one XML part of an Office package, by fixed event rules.
//
// The part is read as a sequence of events in document order. Elements are compared by their
// local name (the part after the prefix and its ':'). A text mode starts off:
//   start of "t", "f" or "v"    text mode on
//   start of "row"              "\n"; text mode off
//   start of any other element  text mode off
//   end of "p"                  "\n"; text mode off
//   end of "t", "f" or "v"      " "; text mode off
//   end of any other element    text mode off
//   text in text mode           checked as UTF-8, its references resolved, appended
//   text outside text mode      ignored
//   document type declaration   refused, even one that declares nothing
//   an empty element (<x/>), CDATA, a comment, a declaration, a processing instruction:
//                               ignored, text mode unchanged
// Only the five predefined entities and numeric character references are resolved.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::intake {

inline constexpr std::string_view kXmlInvalidText = "XML inválido";
inline constexpr std::string_view kDtdRefusedText = "DTD no permitido";
inline constexpr std::string_view kOfficeTextNotUtf8Text = "Texto Office inválido";
inline constexpr std::string_view kXmlEntityRefusedText = "Entidad XML no compatible";

// Resolves the references of raw XML text into `out`: "&lt;", "&gt;", "&amp;", "&apos;",
// "&quot;", "&#N;" and "&#xH;" (a Unicode scalar value other than U+0000). False on any other
// reference or a '&' that starts none.
bool resolve_xml_references(std::string_view raw, std::string& out);

// Appends the text of the XML part `xml` to `text` by the rules above. `before_event` is asked
// before every event, and once more at the end of the part; its error ends the walk with that
// text. Errors: its own, or the texts above.
std::expected<void, std::string> office_xml_append_text(
    std::string_view xml, std::string& text,
    const std::function<std::expected<void, std::string>(const std::string& text)>& before_event);

}  // namespace kavro::intake
