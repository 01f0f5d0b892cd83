#pragma once
// The rules by which a turn's answer goes to a document instead of staying in the chat: the
// request tests, the decision record, whether an operation wrote a report, and the unwrap of an
// answer that is one fenced Markdown block.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::verdict {

// Answers longer than this many characters go to a document.
inline constexpr std::size_t kChatAnswerCharacters = 12'000;

// `text` with "á" and "ã" as "a", "ç" as "c", "é" as "e", "í" as "i", "ó" as "o", "ú" as "u";
// nothing else changes.
std::string fold_accents(std::string_view text);

// Whether the request (lower-cased and accent-folded) asks for the answer as a file: an action
// verb ("guarda", "crea", "export", "write", ...) together with a file noun ("archivo", "pdf",
// "document", ...), a named file ("resumen.pdf"; web addresses are not files), or a save verb
// with a report noun ("guarda el informe").
bool explicit_file_request_detect(std::string_view request);

// Whether the document goes to a file: when forced, when the request asks for a file, when the
// document has more than 12,000 characters, or, for a request for deep research, when it has
// more than 2,500.
bool document_delivery_wanted(std::string_view request, std::string_view document, bool forced);

// The delivery decision stored with a document-delivered answer: {document_characters,
// explicit_file_requested, mode "DOCUMENT_WITH_CHAT_SUMMARY", response_truncated false,
// summary_only_changes_visual_presentation true, threshold_characters 12000}.
nlohmann::json decide_delivery(std::string_view request, std::string_view document);

// Whether an operation wrote a report: the capability "report", or "write_file" to a ".md" path
// whose lower-cased text names "informe", "report", "reporte" or "relatorio".
bool report_request_detect(std::string_view capability, std::string_view path);

// The content of an answer that is essentially one fenced Markdown block ("```md" or
// "```markdown", or with tildes, closed by the last "```" or "~~~" line): the block, trimmed,
// when it holds at least half of the answer's characters and a line that starts with "#";
// otherwise the answer unchanged.
std::string markdown_fence_block_extract(std::string_view answer);

}  // namespace kavro::vertex::verdict
