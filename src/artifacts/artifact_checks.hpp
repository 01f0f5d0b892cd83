#pragma once
// The checks every text from the model passes before it goes into a document, and the structure
// check of every XML document the writers produce. Pure functions; each stops at the first
// failure and returns its code.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::artifacts {

namespace artifact_code {
inline constexpr std::string_view kSensitiveContentBlocked = "ARTIFACT_SENSITIVE_CONTENT_BLOCKED";
inline constexpr std::string_view kDtdOrExternalUrlDenied = "ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED";
inline constexpr std::string_view kInvalidXmlCharacter = "ARTIFACT_INVALID_XML_CHARACTER";
inline constexpr std::string_view kTextFieldLimit = "ARTIFACT_TEXT_FIELD_LIMIT";
inline constexpr std::string_view kInputSizeLimit = "ARTIFACT_INPUT_SIZE_LIMIT";
inline constexpr std::string_view kXmlInvalid = "ARTIFACT_XML_INVALID";
inline constexpr std::string_view kXmlDtdDenied = "ARTIFACT_XML_DTD_DENIED";
inline constexpr std::string_view kXmlStructureInvalid = "ARTIFACT_XML_STRUCTURE_INVALID";
}  // namespace artifact_code

// The largest JSON input of the table, deck and chart writers.
inline constexpr std::size_t kArtifactInputMaxBytes = 262'144;

// No secret-like text (either detector), and, ignoring case, none of "<!doctype", "<!entity",
// "http://", "https://", "file://", "ftp://", "mailto:", "www.".
std::expected<void, std::string> check_artifact_input_text(std::string_view text);

// Appends `text` escaped for XML character data and double-quoted attributes: tab, line feed and
// carriage return kept; false, with part of the text appended, on a byte sequence that is no
// character or on a character XML 1.0 does not allow.
bool append_xml_escaped(std::string& out, std::string_view text);

// The text escaped for XML character data and double-quoted attributes, after the input check:
// tab, line feed and carriage return kept, other characters outside the XML range refused.
std::expected<std::string, std::string> escape_artifact_xml_text(std::string_view text);

// A short field: at most `max_chars` characters (white space counted), not blank, then escaped.
std::expected<std::string, std::string> check_artifact_text_field(std::string_view text, std::size_t max_chars);

// Exactly one top-level element, every element closed, no document type declaration.
std::expected<void, std::string> check_artifact_xml(std::string_view data);

}  // namespace kavro::artifacts
