#pragma once
// The requests of image and video generation: the prompt rule, the ratio and length rules, the
// two request bodies, the reference images taken from a conversation, the addresses and the
// sentences of refused statuses.
//
// Images: POST {"contents", "generationConfig"} to the model's "generateContent". Videos: POST
// {"instances", "parameters"} to "predictLongRunning", then {"operationName"} to
// "fetchPredictOperation" until the operation is done. Every body is a JSON object whose keys are
// written in byte order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::media_gen {

inline constexpr std::size_t kPromptMaxBytes = 8000;
inline constexpr std::size_t kMaxReferenceImages = 4;

inline constexpr std::string_view kImageMethod = "generateContent";
inline constexpr std::string_view kVideoSubmitMethod = "predictLongRunning";
inline constexpr std::string_view kVideoPollMethod = "fetchPredictOperation";
inline constexpr std::string_view kVideoResolution = "720p";

// The prompt trimmed of Unicode white space at both ends; refused ("Describe lo que quieres sin
// credenciales, hasta 8000 caracteres") when that leaves nothing, more than 8,000 bytes, or text
// that either secret detector flags.
std::expected<std::string, std::string> media_prompt_validate(std::string_view prompt);

// One of "16:9", "9:16", "1:1", "3:2", "2:3", "4:3", "3:4" as given; "1:1" for anything else.
std::string image_aspect_ratio(std::string_view requested);
// "9:16" for exactly "9:16"; "16:9" for anything else.
std::string video_aspect_ratio(std::string_view requested);
// 4 below 5 s, 6 below 7 s, else 8.
std::uint64_t video_duration_seconds(std::uint64_t requested);

// The image body: the reference parts as they are, then the prompt as a text part, with the
// answer modalities "TEXT", "IMAGE" and the image ratio (image_aspect_ratio applied here).
nlohmann::json build_image_request(std::string_view prompt, std::string_view aspect_ratio,
                                   const std::vector<nlohmann::json>& references);

// The video body, the prompt rule applied first (its refusal as it is). The reference, when
// given, goes as {"bytesBase64Encoded", "mimeType"} from its "inlineData" (null where missing).
std::expected<nlohmann::json, std::string> build_media_request(std::string_view prompt, std::string_view aspect_ratio,
                                                               std::uint64_t seconds,
                                                               const std::optional<nlohmann::json>& reference);

// {"operationName": name}.
nlohmann::json build_video_poll_request(std::string_view operation_name);

// The image parts of the newest user message that has any, in order, at most four. A part is an
// image when the "mimeType" of its "inlineData" is a text beginning "image/".
std::vector<nlohmann::json> media_reference_images_collect(const nlohmann::json& messages);

// The sentence of a refused status; `kind` is "imágenes" or "video".
std::string media_generation_http_error_text(std::uint16_t status, std::string_view kind);

// "/v1/projects/{project}/locations/global/publishers/google/models/{model}:{method}".
std::string media_model_target(std::string_view project, std::string_view model, std::string_view method);

}  // namespace kavro::vertex::media_gen
