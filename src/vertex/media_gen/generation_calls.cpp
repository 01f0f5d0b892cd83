/*
 * Drives one generation over HTTP from status text to finished bytes. Images and videos share one
 * POST helper and one schedule of retry waits, and in both the prompt is checked before anything
 * is sent. An image arrives in the answer to an accepted POST, while a video's submission yields
 * only an operation name, polled until an answer carries the video. No state is kept between
 * calls: client, clock, cancel flag and token come with the context, and failures return as texts
 * ready to show.
 */
#include "vertex/media_gen/generation_calls.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "vertex/media_gen/generation_answers.hpp"
#include "vertex/media_gen/generation_requests.hpp"
#include "vertex/media_gen/media_texts.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex::media_gen {
namespace {

using common::fail;
using common::http::WaitEnd;
using nlohmann::json;

// The retry and poll waits are counted in these steps, so changing this value alone would stretch
// or shrink them all.
constexpr std::chrono::seconds kWaitStep{1};

// One POST of a generation call and how it ended.
struct Posted {
  bool connected = false;  // false: the connection failed or the request timed out
  long status = 0;
  std::optional<std::string> body;  // the whole body when it could be read
};

// Folds the exchange into three outcomes the callers test in order: not connected, a status
// without a usable body, and a status with its whole body.
Posted post(const MediaGenerationContext& context, std::string_view model, std::string_view method, const json& body) {
  common::http::Request request;
  request.method = "POST";
  request.url = std::string(vertex::kVertexBaseUrl) + media_model_target(vertex::service_project(), model, method);
  request.headers = {{"Authorization", "Bearer " + context.access_token},
                     {"x-goog-user-project", vertex::service_project()},
                     {"Content-Type", "application/json"}};
  // With nlohmann's default handler, dump throws on invalid UTF-8; replace writes U+FFFD instead,
  // so a damaged prompt cannot raise an exception here.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  common::http::Exchange exchange = context.client->start(std::move(request));
  common::http::HeadWait head = exchange.wait_head();
  if (head.end != WaitEnd::ready) return {};
  Posted posted{true, head.head.status, std::nullopt};
  common::http::BodyWait read = exchange.read_body(kMediaAnswerMaxBytes);
  // A body cut short or over the cap leaves `body` empty but keeps the status, so a refusal can
  // still be reported by its number.
  if (read.end == WaitEnd::end && !read.over_cap) posted.body = std::move(read.bytes);
  return posted;
}

// Whether a refusal may pass (rate limit or the service's own failure).
bool may_retry(long status) { return status == 429 || status >= 500; }

// The flag is read before each sleep and not after the last one: 10 seconds mean ten looks and ten
// sleeps, and a flag set during the tenth sleep is left for the caller's next look.
std::expected<void, std::string> wait_steps(common::WaitClock& clock, const common::CancelFlag& cancel,
                                            std::uint64_t seconds, std::string_view stopped) {
  for (std::uint64_t step = 0; step < seconds; ++step) {
    if (common::cancelled(cancel)) return fail(stopped);
    clock.sleep_for(kWaitStep);
  }
  return {};
}

void report(const MediaGenerationContext& context, std::string_view stage) {
  if (context.on_status) context.on_status(stage);
}

// Needs a non-empty list, since size() - 1 would wrap on an empty one. With two models, attempts
// 0, 1, 2 and 3 use models 0, 1, 1 and 1.
const std::string& model_of_attempt(const std::vector<std::string>& models, std::size_t attempt) {
  return models[std::min(attempt, models.size() - 1)];
}

// Submits the video body until an operation is accepted; its name.
std::expected<std::string, std::string> submit_video(const MediaGenerationContext& context, const std::string& model,
                                                     const json& body) {
  // The loop has no condition of its own; the size of kMediaRetryWaits ends it. Four waits allow
  // five POSTs, with 4 + 12 + 25 + 45 = 86 s of waiting at most.
  for (std::size_t attempt = 0;; ++attempt) {
    const Posted posted = post(context, model, kVideoSubmitMethod, body);
    // A lost connection is final here, unlike during polling: no operation name is known yet, and
    // the service may or may not have taken the request.
    if (!posted.connected) return fail(text::kVideoConnection);
    if (posted.status != 200) {
      if (may_retry(posted.status) && attempt < kMediaRetryWaits.size()) {
        KAVRO_TRY(wait_media_operation(*context.clock, context.cancel, kMediaRetryWaits[attempt]));
        continue;
      }
      return std::unexpected(media_generation_http_error_text(static_cast<std::uint16_t>(posted.status), text::kVideoKind));
    }
    if (!posted.body) return fail(text::kVideoAnswerInvalid);
    return read_video_acceptance(*posted.body);
  }
}

// Fractions are cut, so 20.9 s gives 20, and a negative span becomes 0 before the unsigned cast
// could turn it into a huge number.
std::uint64_t whole_seconds(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

std::expected<std::shared_ptr<common::http::HttpClient>, std::string> media_http_client_build(
    std::shared_ptr<const common::http::HostMap> host_map) {
  common::http::ClientOptions options;
  options.connect_timeout = kMediaConnectTimeout;
  options.total_timeout = kMediaTotalTimeout;
  options.proxy = common::http::ProxyPolicy::none;
  options.host_map = std::move(host_map);
  auto client = common::http::HttpClient::create(std::move(options));
  if (!client) return fail(text::kClientUnavailable);
  return std::move(*client);
}

// The shared retry wait with the general stop text; polling calls wait_steps directly to give the
// video's own text.
std::expected<void, std::string> wait_media_operation(common::WaitClock& clock, const common::CancelFlag& cancel,
                                                      std::uint64_t seconds) {
  return wait_steps(clock, cancel, seconds, text::kStopped);
}

std::expected<GeneratedMedia, std::string> generate_image(const MediaGenerationContext& context,
                                                          const ImageGeneration& request) {
  report(context, text::kImageStarting);
  std::string prompt = KAVRO_TRY(media_prompt_validate(request.prompt));
  const std::string ratio = image_aspect_ratio(request.aspect_ratio);
  // Must come before the loop, which dereferences the client and clock and indexes the model list.
  if (!context.client || context.clock == nullptr || request.models.empty()) return fail(text::kClientUnavailable);
  // Built once for all attempts: the model appears only in the address, so changing models leaves
  // the body the same.
  const json body = build_image_request(prompt, ratio, request.references);
  for (std::size_t attempt = 0;; ++attempt) {
    // Also catches a flag set during the last step of a retry wait, before another request goes
    // out.
    if (common::cancelled(context.cancel)) return fail(text::kStopped);
    const std::string& model = model_of_attempt(request.models, attempt);
    const Posted posted = post(context, model, kImageMethod, body);
    if (!posted.connected) return fail(text::kImageConnection);
    if (posted.status != 200) {
      if (may_retry(posted.status) && attempt < kMediaRetryWaits.size()) {
        KAVRO_TRY(wait_media_operation(*context.clock, context.cancel, kMediaRetryWaits[attempt]));
        continue;
      }
      return std::unexpected(media_generation_http_error_text(static_cast<std::uint16_t>(posted.status), text::kImagesKind));
    }
    if (!posted.body) return fail(text::kImageAnswerInvalid);
    auto answer = KAVRO_TRY(read_image_answer(*posted.body));
    // Records the model that answered, which after a retry may differ from the first in the list.
    json meta = {{"model", model},
                 {"aspect_ratio", ratio},
                 {"usage", std::move(answer.usage)},
                 {"references", request.references.size()}};
    return GeneratedMedia{std::move(prompt), std::move(answer.bytes), std::move(answer.mime), std::move(meta),
                          std::move(answer.text)};
  }
}

std::expected<GeneratedMedia, std::string> generate_video(const MediaGenerationContext& context,
                                                          const VideoGeneration& request) {
  report(context, text::kVideoStarting);
  // Kept after submission because the result's metadata and prompt are read back from it.
  json body =
      KAVRO_TRY(build_media_request(request.prompt, request.aspect_ratio, request.seconds, request.reference));
  if (!context.client || context.clock == nullptr) return fail(text::kClientUnavailable);
  const std::string name = KAVRO_TRY(submit_video(context, request.model, body));
  const json poll_body = build_video_poll_request(name);
  // The limit runs from acceptance, so time spent on submission retries does not count against it.
  const auto accepted = context.clock->now();
  for (;;) {
    // Waiting comes first, so even the first poll is sent about 10 s after acceptance.
    KAVRO_TRY(wait_steps(*context.clock, context.cancel, kVideoPollSeconds, text::kVideoStopped));
    const auto elapsed = context.clock->now() - accepted;
    // Checked before each poll, and exactly 420 s still passes: if each round took exactly 10 s,
    // the 42nd poll would go out and the round at 430 s would give up.
    if (elapsed > kVideoPollLimit) return fail(text::kVideoTooLong);
    const std::uint64_t elapsed_s = whole_seconds(elapsed);
    report(context, fmt::format("{}{} s", text::kVideoProgressPrefix, elapsed_s));
    const Posted posted = post(context, request.model, kVideoPollMethod, poll_body);
    // The operation does not depend on this connection, so a failed poll is tried again next
    // round; only the time limit bounds such repeats.
    if (!posted.connected) continue;
    if (posted.status < 200 || posted.status > 299) {
      if (may_retry(posted.status)) continue;
      return std::unexpected(media_generation_http_error_text(static_cast<std::uint16_t>(posted.status), text::kVideoKind));
    }
    if (!posted.body) return fail(text::kVideoStatusInvalid);
    auto poll = KAVRO_TRY(read_video_poll(*posted.body));
    auto* video = std::get_if<VideoAnswer>(&poll);
    // No video in a valid answer means another round of waiting.
    if (video == nullptr) continue;
    // Taken from the body sent, not from the request, so the metadata shows the adjusted values: a
    // request for 5 seconds is recorded as 6.
    const json& parameters = body["parameters"];
    json meta = {{"model", request.model},
                 {"aspect_ratio", parameters["aspectRatio"]},
                 {"seconds", parameters["durationSeconds"]},
                 {"resolution", std::string(kVideoResolution)},
                 {"elapsed_s", elapsed_s}};
    std::string prompt = body["instances"][0]["prompt"].get<std::string>();
    return GeneratedMedia{std::move(prompt), std::move(video->bytes), std::move(video->mime), std::move(meta), {}};
  }
}

}  // namespace kavro::vertex::media_gen
