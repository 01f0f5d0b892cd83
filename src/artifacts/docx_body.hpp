#pragma once
// The body of a Word document, word/document.xml, from the Markdown-like text of an answer:
// three heading levels, bullet items, pipe tables and plain paragraphs, with bold ("**") and code
// ("`") inside them; a Markdown link shows as its words followed by its address in parentheses;
// everything else stays literal. The output depends on the text alone.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::artifacts {

inline constexpr std::string_view kDocxInvalidXmlCharacter = "DOCX_INVALID_XML_CHARACTER";

// The body XML, or "DOCX_INVALID_XML_CHARACTER" for a character XML 1.0 does not allow anywhere.
std::expected<std::string, std::string> docx_document_xml(std::string_view text);

// The runs of `text` with the run properties `props`: bold and code spans get their own runs, and
// links outside code spans are written out as their words and address.
std::expected<std::string, std::string> docx_inline_runs(std::string_view text, std::string_view props);

// One run of `text` with `props` and the `added` properties; empty for empty text.
std::expected<std::string, std::string> docx_run(std::string_view text, std::string_view props,
                                                 std::string_view added);

// The table of the pending rows (each a list of cell texts); the first row is the header.
std::expected<std::string, std::string> docx_table_xml(const std::vector<std::vector<std::string>>& rows);

}  // namespace kavro::artifacts
