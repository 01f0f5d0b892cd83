#pragma once
// The long-document step of a turn: the model asks for a document by title and brief, and the
// turn has it written live into the document panel (directly for a short one, after a designed
// structure with the pages read for any other), cleans its formulas, saves it as a managed
// Markdown report read back byte for byte, closes the panel with the saved text and its digest,
// and keeps it as the turn's long document. Work that rests on facts is sent to search first,
// once per turn.
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kDocumentMinCharacters = 40;
inline constexpr std::size_t kDocumentTitleCharacters = 160;
inline constexpr std::size_t kDocumentExcerptCharacters = 6'000;
inline constexpr std::string_view kDocumentPanelPrefix = "document-";

inline constexpr std::string_view kDocumentWritten = "DOCUMENT_WRITTEN_AND_READBACK_VERIFIED";
inline constexpr std::string_view kDocumentNotCreated = "NOT_CREATED";
inline constexpr std::string_view kDocumentLedgerFailed = "DOCUMENT_FAILED";
inline constexpr std::string_view kDocumentLedgerWritten = "DOCUMENT_WRITTEN_LIVE";

inline constexpr std::string_view kDocumentResearchFirst =
    "Este trabajo depende de hechos y datos: antes de escribir, busca con kavro_search y apóyate en las páginas "
    "leídas. Después vuelve a llamar a kavro_document.";
inline constexpr std::string_view kDocumentNeedsTitleAndBrief = "El documento requiere título y encargo";
inline constexpr std::string_view kDocumentStorageUnavailable = "Almacenamiento de documentos no disponible";
inline constexpr std::string_view kDocumentNotWritten = "Google no escribió el documento";
inline constexpr std::string_view kDocumentWrittenNext =
    "Responde en el chat con la conclusión, los puntos que más importan con sus cifras y tu recomendación, sin "
    "copiar el documento.";

// Each entry is looked for in the lower-cased text; one that occurs is a hit.
// Spanish and English, then the Portuguese forms that differ.
inline constexpr std::array<std::string_view, 14> kResearchWordsWithFolder = {
    "respaldo", "fuentes", "investig", "mercado", "tendencia", "research", "por qué se",
    "sources", "market", "trend", "fontes", "pesquis", "tendência", "por que se"};
inline constexpr std::array<std::string_view, 22> kResearchWordsWithoutFolder = {
    "analiz", "análisis", "analisis", "investig", "informe", "reporte", "estudio",
    "mercado", "tendencia", "compar", "analys", "report", "research", "respaldo",
    "market", "trend", "study", "analis", "análise", "pesquis", "relatório", "estudo"};
inline constexpr std::array<std::string_view, 12> kNoWebPhrases = {
    "no busques", "sin buscar", "no investigues en la web", "no uses la web",
    "do not search", "don't search", "without searching", "do not use the web",
    "não pesquise", "sem pesquisar", "não busque", "não use a web"};
inline constexpr std::array<std::string_view, 15> kShortDocumentWords = {
    "breve", "corto", "corta", "resumen de", "una página", "1 página", "pocas líneas", "brief", "short",
    "one page", "1 page", "curto", "resumo de", "uma página", "poucas linhas"};

// kavro_document {title, brief}: sets `response` to the call's result object, one of
//   {"next", "status": "NOT_DISPATCHED"}      the first call of a turn whose message asks for
//                                              facts while no page was read
//   {"error", "status": "NOT_DISPATCHED"}     an empty title or brief
//   {"error", "status": "NOT_CREATED"}        no storage, a writer's error, a text under 40
//                                              characters, or a report that could not be saved
//   {"bytes", "excerpt", "next", "status": "DOCUMENT_WRITTEN_AND_READBACK_VERIFIED", "title"}
// Once streaming began the panel is always closed: `document_done` with the saved text and its
// digest, or `document_failed`. The turn ends only with "Plan ocupado", when the plan's lock was
// abandoned before the document could be kept.
std::optional<TurnResult> run_document_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);

}  // namespace kavro::vertex
