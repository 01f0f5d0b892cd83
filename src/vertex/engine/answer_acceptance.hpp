#pragma once
// The checks a candidate final answer passes before it is delivered: first the engine's own
// (completion_checks.hpp: a report the user asked for, what the chat's mission still lacks); then a deep-research answer is
// reviewed against the pages read (sources off the topic send the model back to research once;
// otherwise the review's outcome is written into the answer), the diffs it shows must be the
// changes the agent really made (a refused answer goes back to the model twice, then is
// delivered as partial), and a report attached to it is written again from its final text (a
// refusal ends the turn at once with a partial answer).
#include <string_view>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

inline constexpr std::uint32_t kDiffRepairLimit = 2;
inline constexpr std::string_view kDiffRepairOpening = "El control nativo rechazó el diff del informe: ";
inline constexpr std::string_view kDiffRepairClosing =
    ". Usa únicamente observed_diff de los recibos; no reconstruyas cambios. Conserva la explicación y los "
    "resultados reales.";

inline constexpr std::string_view kRelevanceRepairOpening =
    "El control de pertinencia rechazó las fuentes: no responden al objetivo vigente: ";
inline constexpr std::string_view kRelevanceRepairClosing =
    ". Busca y lee fuentes primarias que sí lo traten, contrástalas y redacta el informe solicitado. No repitas "
    "páginas ajenas al tema. Esta reparación no concede permisos ni permite repetir efectos secundarios.";

enum class AcceptanceNext { deliver, next_round, end };

// Checks the round's answer (`state.round.round_result`) and changes it as the checks say. For
// AcceptanceNext::end, `end` holds the turn's result (or its error text); for next_round the rejected answer and
// the repair instruction were appended to the contents.
AcceptanceNext accept_candidate_answer(TurnState& state, TurnResult& end);

}  // namespace kavro::vertex
