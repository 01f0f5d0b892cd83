#pragma once
// One image or one video generated on the cloud service, as the agent's image and video tools
// ask for them: the requests (generation_requests.hpp) sent to the cloud service's global
// endpoint under the service project (vertex::service_project(), in the path and in
// "x-goog-user-project"), refused statuses retried after 4, 12, 25 and 45 s, a video's operation polled
// every 10 s for at most 420 s after it was accepted, and the answers read
// (generation_answers.hpp). Every wait goes in 1-s steps on the given clock and ends within a
// step of the cancel flag being set; a request already sent runs until it answers or its time-out.
//
// Nothing is written: the caller stores the result with store_generated_media (media_store.hpp),
// passing the trimmed prompt, the bytes, the MIME type and `meta`.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/http_client.hpp"
#include "common/wait_clock.hpp"

namespace kavro::vertex::media_gen {

inline constexpr std::chrono::milliseconds kMediaConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kMediaTotalTimeout{240'000};
// The waits before attempts 1 to 4, in seconds, after a refusal that may pass (429 or 5xx).
inline constexpr std::array<std::uint64_t, 4> kMediaRetryWaits{4, 12, 25, 45};
inline constexpr std::uint64_t kVideoPollSeconds = 10;
inline constexpr std::chrono::seconds kVideoPollLimit{420};
// An answer longer than this is not read (it could not be stored).
inline constexpr std::size_t kMediaAnswerMaxBytes = 360'000'000;

// The client of every generation call: connect time-out 10 s, 240 s per request, no proxy, no
// redirects. `host_map` is for test builds only (null in the product). Failure: "Cliente de
// medios no disponible".
std::expected<std::shared_ptr<common::http::HttpClient>, std::string> media_http_client_build(
    std::shared_ptr<const common::http::HostMap> host_map = nullptr);

// Waits `seconds` steps of 1 s on `clock`, each after a look at `cancel`: "Generación detenida"
// when it is set. Zero seconds succeed at once.
std::expected<void, std::string> wait_media_operation(common::WaitClock& clock, const common::CancelFlag& cancel,
                                                      std::uint64_t seconds);

// What one generation runs with.
struct MediaGenerationContext {
  std::shared_ptr<common::http::HttpClient> client;  // media_http_client_build
  common::WaitClock* clock = nullptr;
  common::CancelFlag cancel;                         // the chat's flag
  std::string access_token;                          // sent as "Bearer …"
  // Receives each status text as it happens ("Creando la imagen", "Creando el video… 20 s").
  std::function<void(std::string_view stage)> on_status;
};

struct ImageGeneration {
  std::string prompt;
  std::string aspect_ratio = "1:1";
  std::vector<nlohmann::json> references;  // media_reference_images_collect, or none
  std::vector<std::string> models;         // attempt i uses model i (the last one past the end)
};

struct VideoGeneration {
  std::string prompt;
  std::string aspect_ratio = "16:9";
  std::uint64_t seconds = 8;
  std::optional<nlohmann::json> reference;  // at most the first reference image
  std::string model;
};

struct GeneratedMedia {
  std::string prompt;   // the trimmed prompt, as the store keeps it
  std::string bytes;
  std::string mime;
  nlohmann::json meta;  // image: aspect_ratio, model, references, usage;
                        // video: aspect_ratio, elapsed_s, model, resolution, seconds
  std::string text;     // (images) the answer's text, its first 500 characters
};

std::expected<GeneratedMedia, std::string> generate_image(const MediaGenerationContext& context,
                                                          const ImageGeneration& request);

std::expected<GeneratedMedia, std::string> generate_video(const MediaGenerationContext& context,
                                                          const VideoGeneration& request);

}  // namespace kavro::vertex::media_gen
