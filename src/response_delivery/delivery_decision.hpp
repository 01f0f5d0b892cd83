#pragma once
// Whether a finished answer stays in the chat or goes to a document, and what the user's request
// says about files. All pure functions of their texts.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::response_delivery {

// Answers longer than this many characters go to a document.
inline constexpr std::uint64_t kDocumentThresholdCharacters = 12'000;

// `text` with exactly seven letters folded: á and ã to a, ç to c, é to e, í to i, ó to o, ú to u.
std::string fold_accents(std::string_view text);

// Whether the request (lower-cased, then folded) asks for a file: it holds an action verb and
// either a file noun, a named file ("resumen.pdf"), or a save verb with a report noun.
bool explicit_file_request_detect(std::string_view request);

// Whether the request (lower-cased, then folded) names deep research: "investigacion profunda",
// "investigacion a fondo", "deep research" or "pesquisa profunda".
bool deep_research_named(std::string_view request);

// Whether the answer goes to a document: forced; the request asks for a file; the answer has
// more than 12,000 characters; or the request names deep research and the answer has more than
// 2,500 characters.
bool document_delivery_wanted(std::string_view request, std::string_view answer, bool forced);

// The record stored with an answer delivered as a document (an object, keys in byte order).
nlohmann::json decide_delivery(std::string_view request, std::string_view answer);

// Whether an operation of this capability and path writes a report: the capability "report", or
// "write_file" to a path that, lower-cased, ends in ".md" and names a report ("informe",
// "report", "reporte", "relatorio").
bool report_deliverable_detect(std::string_view capability, std::string_view path);

}  // namespace kavro::response_delivery
