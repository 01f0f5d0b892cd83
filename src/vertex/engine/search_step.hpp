#pragma once
// The web search step of a turn: a separate call of the model with the service's search grounding
// as its only tool and nothing of the conversation, recorded in the inference ledger and the
// agent journal; in a research turn outside mode Ask the pages the search attributed are then
// read by the agent itself. The model's answer keeps apart what the search model suggested, what
// the search service attributed and what the agent really read.
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

inline constexpr std::uint32_t kSearchesPerTurn = 3;
inline constexpr std::size_t kSearchQueryBytes = 500;
inline constexpr std::size_t kSearchCandidatesCharacters = 12'000;
inline constexpr std::size_t kSearchGroundingEntries = 12;

inline constexpr std::string_view kSearchRefused = "Búsqueda fuera del alcance o límite de tres refinamientos";
inline constexpr std::string_view kSearchInstructionOpening = "Busca fuentes primarias pertinentes para esta consulta: ";
inline constexpr std::string_view kSearchInstructionClosing =
    ". Entrega hasta ocho candidatos con título, URL completa y qué permiten comprobar, de manera concisa. No escribas "
    "el informe ni inventes direcciones. Distingue sugerencias de resultados atribuidos por la búsqueda. No ejecutes "
    "otras acciones.";
inline constexpr std::string_view kSearchInterpretation =
    "Model-suggested URLs without groundingChunks are candidates only; web_read must retrieve them before any reading "
    "claim";

// kavro_search: sets `response` to {"status": "NOT_DISPATCHED", "error"} for a fourth search of
// the turn or a query that is empty, over 500 bytes or credential-like; to {"status":
// "SEARCH_FAILED", "error", "automatic_retry": false} when the search call fails; otherwise to
// {"status": "SEARCH_OBSERVED_NOT_SOURCE_READ", "already_read_by_kavro", "pages_blocked",
// "candidates", "candidate_coverage", "grounding", "interpretation"}. The turn ends when the
// search cannot be recorded in the journal or the reading of the pages fails.
std::optional<TurnResult> run_search_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);

// Whether a search of this turn has the pages it found read: a deep-research turn, or a message
// that speaks of research, analysis, a report, a comparison or sources.
bool search_reads_candidates(const TurnInputs& inputs);

}  // namespace kavro::vertex
