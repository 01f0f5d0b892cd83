#pragma once
// Whether an adaptive mission's native evidence (the operations that really ran) supports the
// model's claim that the objective is done. The objective's wording is read with fixed word lists
// in Spanish, English and Portuguese; this lexical test never replaces the acceptance of the
// result itself, which stays with the model and the user. Pure functions of their arguments.
#include <string>
#include <string_view>
#include <vector>

#include "agent/mission.hpp"
#include "agent/operation.hpp"

namespace kavro::flow_control {

// The gap texts, as returned.
inline constexpr std::string_view kGapFinalAnswer = "falta respuesta final";
inline constexpr std::string_view kGapContentInspection =
    "falta inspección del contenido real; listar nombres no acredita el análisis";
inline constexpr std::string_view kGapCoverage =
    "cobertura insuficiente para un análisis amplio: inspecciona el proyecto o lee una muestra de varios archivos "
    "relevantes; vincula cada hallazgo con contenido observado y declara las carpetas no inspeccionadas";
inline constexpr std::string_view kGapPagesRead =
    "faltan al menos dos páginas distintas realmente recuperadas y leídas para la investigación profunda; snippets no "
    "acreditan lectura";
inline constexpr std::string_view kGapTests = "faltan pruebas aisladas ejecutadas con conteo positivo y exit 0";
inline constexpr std::string_view kGapWrittenReport = "falta informe/artefacto escrito con hash nativo";
inline constexpr std::string_view kGapWrittenCorrection = "falta corrección escrita con checkpoint y readback";
// Added by the closing caller for each child mission that does not count as done.
inline constexpr std::string_view kGapChildMission = "misión dependiente incompleta";

// Whether a child mission counts as done on evidence: it completed; or, failed or partial, each of
// its stages is matched, in dependency order, by a distinct completed operation of the same
// proposal requested since the mission was created; or it is a deep-research mission of web reads
// that read at least two distinct pages.
bool adaptive_mission_evidence_complete(std::string_view objective, const agent::Mission& child,
                                        const std::vector<agent::Operation>& operations);

// What the objective still lacks, in this order: a final answer, operations that did not end well,
// the content inspection and coverage an analysis needs, two pages read for deep research,
// passing tests, the written report and the written correction that the wording asks for. Empty
// when the evidence is complete.
std::vector<std::string> adaptive_mission_evidence_gaps(std::string_view objective,
                                                        const std::vector<agent::Operation>& operations,
                                                        std::string_view final_answer, bool has_input_files);

}  // namespace kavro::flow_control
