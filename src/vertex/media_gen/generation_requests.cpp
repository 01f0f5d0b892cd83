/*
 * Turns the caller's wishes into JSON bodies, address paths and error sentences, without any input
 * or output and without state between calls. Ratios and lengths outside the supported ones are
 * replaced by a supported value, while an unacceptable prompt is refused. The video builder
 * applies the prompt rule itself; the image builder takes the prompt as given, so its caller must
 * run media_prompt_validate first. Reference parts found in a conversation go into an image body
 * unchanged but are reshaped for a video.
 */
#include "vertex/media_gen/generation_requests.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/http/status_refusal.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "vertex/media_gen/media_texts.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::vertex::media_gen {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> kImageRatios{"16:9", "9:16", "1:1", "3:2", "2:3", "4:3", "3:4"};
constexpr std::string_view kDefaultImageRatio = "1:1";
constexpr std::string_view kPortraitVideoRatio = "9:16";
constexpr std::string_view kLandscapeVideoRatio = "16:9";

// Each type is tested before it is relied on, because get_ref throws when the value is not a
// string. The prefix match is case-sensitive, so "IMAGE/png" does not count.
bool is_image_part(const json& part) {
  if (!part.is_object()) return false;
  const auto inline_data = part.find("inlineData");
  if (inline_data == part.end() || !inline_data->is_object()) return false;
  const auto mime = inline_data->find("mimeType");
  return mime != inline_data->end() && mime->is_string() && mime->get_ref<const std::string&>().starts_with("image/");
}

// The value of `key` in object `object`, or null.
json member_or_null(const json& object, std::string_view key) {
  // Giving null for a non-object lets lookups be chained: a reference without "inlineData" yields
  // null, and looking up "data" in that yields null again.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? json() : *found;
}

}  // namespace

std::expected<std::string, std::string> media_prompt_validate(std::string_view prompt) {
  const std::string_view trimmed = common::trim_unicode_whitespace(prompt);
  // The size is taken after trimming and in bytes, not characters: 4,000 letters "ñ" of two bytes
  // each just fit. All causes share one text, so the caller cannot tell which rule refused the
  // prompt.
  if (trimmed.empty() || trimmed.size() > kPromptMaxBytes || common::contains_secret_like_text(trimmed) ||
      private_storage::contains_secret_like_text_extended(trimmed)) {
    return common::fail(text::kPromptRefused);
  }
  return std::string(trimmed);
}

// Applying it twice changes nothing, which matters because generate_image normalizes the ratio for
// its metadata and build_image_request does so again.
std::string image_aspect_ratio(std::string_view requested) {
  for (std::string_view ratio : kImageRatios) {
    if (ratio == requested) return std::string(ratio);
  }
  return std::string(kDefaultImageRatio);
}

std::string video_aspect_ratio(std::string_view requested) {
  return std::string(requested == kPortraitVideoRatio ? kPortraitVideoRatio : kLandscapeVideoRatio);
}

// Maps any number to 4, 6 or 8: 0 gives 4, 5 gives 6, 7 gives 8 and 60 gives 8.
std::uint64_t video_duration_seconds(std::uint64_t requested) {
  if (requested < 5) return 4;
  if (requested < 7) return 6;
  return 8;
}

json build_image_request(std::string_view prompt, std::string_view aspect_ratio, const std::vector<json>& references) {
  json parts = json::array();
  for (const json& reference : references) parts.push_back(reference);
  parts.push_back(json{{"text", std::string(prompt)}});
  json content = {{"role", "user"}, {"parts", std::move(parts)}};
  // nlohmann reads a braced list of pairs as an object, so the values that must be lists are
  // spelled with json::array.
  return json{{"contents", json::array({std::move(content)})},
              {"generationConfig",
               {{"responseModalities", json::array({"TEXT", "IMAGE"})},
                {"imageConfig", {{"aspectRatio", image_aspect_ratio(aspect_ratio)}}}}}};
}

std::expected<json, std::string> build_media_request(std::string_view prompt, std::string_view aspect_ratio,
                                                     std::uint64_t seconds, const std::optional<json>& reference) {
  // Checked before anything is built, so generate_video can later read the trimmed prompt back
  // from the body.
  std::string checked_prompt = KAVRO_TRY(media_prompt_validate(prompt));
  json instance = {{"prompt", std::move(checked_prompt)}};
  if (reference) {
    const json inline_data = member_or_null(*reference, "inlineData");
    instance["image"] = {{"bytesBase64Encoded", member_or_null(inline_data, "data")},
                         {"mimeType", member_or_null(inline_data, "mimeType")}};
  }
  // generate_video reads "aspectRatio" and "durationSeconds" back by these names; renaming them
  // here must be matched there.
  json parameters = {{"aspectRatio", video_aspect_ratio(aspect_ratio)},
                     {"durationSeconds", video_duration_seconds(seconds)},
                     {"sampleCount", 1},
                     {"generateAudio", true},
                     {"resolution", std::string(kVideoResolution)},
                     {"personGeneration", "allow_adult"}};
  return json{{"instances", json::array({std::move(instance)})}, {"parameters", std::move(parameters)}};
}

json build_video_poll_request(std::string_view operation_name) {
  return json{{"operationName", std::string(operation_name)}};
}

std::vector<json> media_reference_images_collect(const json& messages) {
  std::vector<json> images;
  if (!messages.is_array()) return images;
  // Walks from the newest message back, while parts inside a message keep their order. Messages of
  // another role or without a "parts" array are skipped.
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (!message->is_object() || member_or_null(*message, "role") != "user") continue;
    const auto parts = message->find("parts");
    if (parts == message->end() || !parts->is_array()) continue;
    for (const json& part : *parts) {
      // Of six images in one message the first four are kept.
      if (is_image_part(part) && images.size() < kMaxReferenceImages) images.push_back(part);
    }
    // Stopping at the first message with an image keeps pictures of different turns from being
    // mixed, even when fewer than four were found.
    if (!images.empty()) break;
  }
  return images;
}

std::string media_generation_http_error_text(std::uint16_t status, std::string_view kind) {
  using common::http::StatusRefusal;
  // Kinds that only break share the closing sentence, which prints the status it was given; the
  // sentences above have their number written in.
  switch (common::http::status_refusal(status)) {
    case StatusRefusal::BadRequest:
      return fmt::format("Google rechazó esta descripción de {} (HTTP 400). Prueba a reformularla.", kind);
    case StatusRefusal::Forbidden: return fmt::format("Google no permite generar {} en este proyecto (HTTP 403).", kind);
    case StatusRefusal::NotFound:
      return fmt::format("El modelo de {} no está disponible en este proyecto (HTTP 404).", kind);
    case StatusRefusal::RateLimited:
      return fmt::format("Google limitó la generación de {} por ahora (HTTP 429). Intenta en unos minutos.", kind);
    case StatusRefusal::CredentialRejected:
    case StatusRefusal::Unavailable:
    case StatusRefusal::Other: break;
  }
  return fmt::format("Google no pudo generar {} (HTTP {}).", kind, status);
}

// Starts with a slash because post appends it directly to the base address.
std::string media_model_target(std::string_view project, std::string_view model, std::string_view method) {
  return fmt::format("/v1/projects/{}/locations/global/publishers/google/models/{}:{}", project, model, method);
}

}  // namespace kavro::vertex::media_gen
