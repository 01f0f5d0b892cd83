#pragma once
// The answers to function calls the turn engine must not run: one `functionResponse` part per
// call, naming the call (its `name`, null when it has none) with {"error": the reason,
// "status": "NOT_DISPATCHED"}. Each builder takes a model answer's calls (a JSON array; any
// other value counts as no calls) and returns the parts as a JSON array, part i answering call i.
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

inline constexpr std::string_view kGenerationInterruptedRefusal =
    "La generación se interrumpió por tokens; ninguna propuesta incompleta se ejecutó. Propón "
    "únicamente operaciones completas y válidas.";
inline constexpr std::string_view kTextOnlyContinuationRefusal =
    "Continuación documental de solo texto; ningún nuevo efecto está permitido en este tramo";
inline constexpr std::string_view kBatchLimitRefusal =
    "Máximo ocho propuestas por lote; divide el plan sin repetir efectos";

// The most function calls one answer may hold; with more, every call is refused.
inline constexpr std::size_t kFunctionCallBatchLimit = 8;

// For an answer cut by the output token limit ("MAX_TOKENS").
nlohmann::json function_response_generation_interrupted(const nlohmann::json& calls);
// For an answer that continues a cut answer: such a continuation may only add text.
nlohmann::json function_response_text_only_continuation(const nlohmann::json& calls);
// For an answer with more than kFunctionCallBatchLimit calls.
nlohmann::json function_response_batch_limit(const nlohmann::json& calls);

}  // namespace kavro::vertex
