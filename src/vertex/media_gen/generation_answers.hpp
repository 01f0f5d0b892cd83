#pragma once
// The readers of the generation answers: the image model's answer, the acceptance of a video
// operation and each poll of it. Each takes the answer's body text and gives what it holds or
// the sentence of what is wrong with it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kavro::vertex::media_gen {

// The answer text of an image keeps this many characters (after trimming).
inline constexpr std::size_t kImageTextChars = 500;
// An operation's error message keeps this many characters in its sentence.
inline constexpr std::size_t kVideoErrorChars = 240;

inline constexpr std::string_view kDefaultImageMime = "image/png";
inline constexpr std::string_view kDefaultVideoMime = "video/mp4";

struct ImageAnswer {
  std::string bytes;
  std::string mime;
  std::string text;        // the text parts joined, trimmed, its first 500 characters
  nlohmann::json usage;    // the answer's "usageMetadata", or null
};

// The first candidate's first part with inline "data" is the image (standard Base64; a "mimeType"
// text, else "image/png"); every part without image data that has "text" adds to the text.
// Failures: "Respuesta de imagen inválida" (not JSON), "Imagen inválida" (the data is not
// Base64), the safety sentence (no image and a "finishReason" of "SAFETY", "RECITATION",
// "IMAGE_SAFETY" or "PROHIBITED_CONTENT") and "Google no devolvió ninguna imagen.".
std::expected<ImageAnswer, std::string> read_image_answer(std::string_view body);

// The operation name of an accepted video ("name"). Failures: "Respuesta de video inválida" (not
// JSON), "Google no aceptó el video" (no "name" text).
std::expected<std::string, std::string> read_video_acceptance(std::string_view body);

struct VideoPending {};
struct VideoAnswer {
  std::string bytes;
  std::string mime;
};
using VideoPoll = std::variant<VideoPending, VideoAnswer>;

// A poll's answer: pending while "done" is not true; once done, the first video of "response"
// (standard Base64 in "bytesBase64Encoded"; its "mimeType" text, else "video/mp4"). Failures:
// "Estado de video inválido" (not JSON), "Google no terminó el video: {first 240 characters of
// error.message}", "Video inválido", the safety sentence (no video and a positive
// "raiMediaFilteredCount") and "Google terminó sin devolver el video.".
std::expected<VideoPoll, std::string> read_video_poll(std::string_view body);

}  // namespace kavro::vertex::media_gen
