#pragma once
// The outcome of the research review folded into the turn's answer: a reviewed report replaces
// the draft with its review metadata; a failed review leaves the draft under a visible warning
// (in its content and its parts alike) with the reason it did not complete. The review's tokens
// join the turn's count either way.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::research {

inline constexpr std::string_view kUnreviewedWarning =
    "**Entrega sin revisión final.** La revisión automática de citas y hechos no se completó; contrasta las cifras "
    "críticas antes de usar este informe.";

// Changes `answer` (verification, content, parts, usage, chunks, thinking, research_quality) and
// adds `review_tokens` to `turn_tokens`, saturating. Never fails.
void research_quality_metadata(nlohmann::json& answer, const std::expected<nlohmann::json, std::string>& outcome,
                               std::uint64_t review_tokens, std::uint64_t& turn_tokens);

}  // namespace kavro::vertex::research
