#pragma once
// The model catalogue: the model choices and reasoning levels a conversation may hold. A pair is
// checked here before it is stored or used; "automatic" resolves to "gemini-3.7-flash", and the
// fast level "MINIMAL" goes only with "gemini-3.5-flash-lite". Nothing is trimmed or corrected.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::vertex {

inline constexpr std::string_view kLevelUnsupported = "Nivel de razonamiento no compatible";
inline constexpr std::string_view kFastOnlyWithFlashLite = "Rápido solo está disponible con Gemini Flash-Lite";
inline constexpr std::string_view kModelOutsideCatalogue = "Modelo fuera del catálogo R6";

// The resolved model id, or one of the three texts above (the level is checked first).
std::expected<std::string, std::string> gemini_model_catalogue(std::string_view model, std::string_view level);

}  // namespace kavro::vertex
