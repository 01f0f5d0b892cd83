#pragma once
// The image and video tools of a turn: one entry that reads the call, checks that the result can
// be stored and that the turn's allowance (six images, two videos) is not used up, and starts the
// generation on the cloud service; one tail that stores what came back in the chat's media folder,
// records it in the inference ledger, shows it in the chat and tells the model the person already
// sees it. A failure is recorded and told the same way, and uses up nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

inline constexpr std::uint64_t kImagesPerTurn = 6;
inline constexpr std::uint64_t kVideosPerTurn = 2;
inline constexpr std::uint64_t kDefaultVideoSeconds = 8;

inline constexpr std::string_view kMediaStorageUnavailable = "Almacenamiento no disponible";
inline constexpr std::string_view kMediaAllowanceUsed =
    "Límite de archivos generados en este mensaje; pregunta antes de seguir";
inline constexpr std::string_view kMediaShownNext =
    "La persona ya lo ve en el chat. Di en una o dos frases qué creaste y qué ajustarías si quiere otra versión. No "
    "la describas de memoria como si la hubieras visto.";

// The models tried in turn for one image (attempt i uses entry i), and the model of a video.
inline constexpr std::array<std::string_view, 5> kHighQualityImageModels = {
    "gemini-3-pro-image", "gemini-3.1-flash-image", "gemini-nano-banana-2.1", "gemini-3.1-flash-lite-image",
    "gemini-3-pro-image"};
inline constexpr std::array<std::string_view, 5> kStandardImageModels = {
    "gemini-3.1-flash-image", "gemini-nano-banana-2.1", "gemini-nano-banana-2.1", "gemini-3.1-flash-lite-image",
    "gemini-3.1-flash-image"};
inline constexpr std::string_view kHighQualityVideoModel = "veo-3.1-generate-001";
inline constexpr std::string_view kStandardVideoModel = "veo-3.1-fast-generate-001";

// kavro_image (`video` false) and kavro_video: sets `response` to {"kind", "next", "note",
// "status": "GENERATED_AND_SHOWN_IN_CHAT"} once the file is stored and shown, else to {"error",
// "status": "NOT_CREATED"}. Never ends the turn.
std::optional<TurnResult> run_media_step(TurnState& state, bool video, const nlohmann::json& args,
                                         nlohmann::json& response);

// Whether the call asks for the best quality: "quality" is exactly "alta" and the lower-cased
// message names a high quality ("alta calidad", "mejor calidad", "máxima calidad", "maxima
// calidad", "high quality", "4k").
bool media_high_quality(const nlohmann::json& args, std::string_view user_message);

}  // namespace kavro::vertex
