/*
 * Runs one image or video request from the model's arguments to a file shown in the chat. The step
 * checks storage and allowance first, then generation and storing feed a single expected value, so
 * a failure of either leaves through the same branch. The allowance counters live in the turn
 * state and rise only after the file is stored.
 */
#include "vertex/engine/media_step.hpp"

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "vertex/media_gen/generation_calls.hpp"
#include "vertex/media_gen/generation_requests.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "records/json_members.hpp"
#include "vertex/events/turn_event_kind.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

constexpr std::array<std::string_view, 6> kHighQualityPhrases = {"alta calidad",   "mejor calidad", "máxima calidad",
                                                                  "maxima calidad", "high quality",  "4k"};

using Generated = std::expected<media_gen::GeneratedMedia, std::string>;

// Order and repeats are kept, because a model listed twice gets two attempts.
std::vector<std::string> image_models(bool high_quality) {
  const auto& chain = high_quality ? kHighQualityImageModels : kStandardImageModels;
  return std::vector<std::string>(chain.begin(), chain.end());
}

Generated generate(TurnState& state, bool video, const json& args) {
  TurnInputs& in = state.inputs;
  const bool high_quality = media_high_quality(args, in.user_message.text);
  std::vector<json> references;
  // Only the JSON boolean true brings in the chat's images; the text "true" does not.
  if (member(args, "use_attachments") == json(true)) references = media_gen::media_reference_images_collect(state.contents);

  media_gen::MediaGenerationContext context;
  auto client = media_gen::media_http_client_build(in.cloud != nullptr ? in.cloud->host_map() : nullptr);
  if (client) context.client = std::move(*client);
  context.clock = &state.clock;
  context.cancel = in.cancel_flag;
  context.access_token = in.access_token;
  // The callback holds the turn state by reference, so the state must outlive the generation that
  // reports through it.
  context.on_status = [&state](std::string_view stage) {
    state.send(json{{"kind", turn_event_kind::kStatus}, {"stage", stage}});
  };
  const std::string prompt(common::trim_unicode_whitespace(records::text_or_empty(member(args, "prompt"))));
  const json& ratio = member(args, "aspect_ratio");
  if (video) {
    media_gen::VideoGeneration request;
    request.prompt = prompt;
    if (ratio.is_string()) request.aspect_ratio = ratio.get<std::string>();
    // A missing or unusable length becomes 8 seconds; the upper end is not limited here.
    request.seconds = records::non_negative_integer(member(args, "seconds")).value_or(kDefaultVideoSeconds);
    // A video takes one reference at most, the first collected, while an image request below
    // receives them all.
    if (!references.empty()) request.reference = references.front();
    request.model = std::string(high_quality ? kHighQualityVideoModel : kStandardVideoModel);
    return media_gen::generate_video(context, request);
  }
  media_gen::ImageGeneration request;
  request.prompt = prompt;
  if (ratio.is_string()) request.aspect_ratio = ratio.get<std::string>();
  request.references = std::move(references);
  request.models = image_models(high_quality);
  return media_gen::generate_image(context, request);
}

json not_created(std::string_view error) { return json{{"error", error}, {"status", "NOT_CREATED"}}; }

}  // namespace

// Both signs are needed, so the model cannot choose the costlier chain on its own. With quality
// "alta", the message "Un logo en 4K" is lowered to "un logo en 4k" and matches; "Un logo" does
// not, and the standard models are used.
bool media_high_quality(const json& args, std::string_view user_message) {
  if (!records::text_is(member(args, "quality"), "alta")) return false;
  const std::string lowered = common::lower_case_unicode(user_message);
  for (std::string_view phrase : kHighQualityPhrases) {
    if (lowered.find(phrase) != std::string::npos) return true;
  }
  return false;
}

std::optional<TurnResult> run_media_step(TurnState& state, bool video, const json& args, json& response) {
  TurnInputs& in = state.inputs;
  if (!in.storage_root || in.media_state == nullptr || in.cloud == nullptr) {
    response = not_created(kMediaStorageUnavailable);
    return std::nullopt;
  }
  // This is a reference to the counter in the turn state, so the increment further down lasts for
  // later calls. With 5 images made, the sixth passes and sets it to 6; the next is refused before
  // any generation starts. Videos are counted apart.
  std::uint64_t& made = video ? state.videos_generated : state.images_generated;
  if (made >= (video ? kVideosPerTurn : kImagesPerTurn)) {
    response = not_created(kMediaAllowanceUsed);
    return std::nullopt;
  }

  Generated generated = generate(state, video, args);
  // Storing runs only when generation succeeded. Otherwise its error text is moved into the same
  // type, and one check below handles both.
  std::expected<json, std::string> stored =
      generated ? media_gen::store_generated_media(*in.media_state, in.cloud->clock(), *in.storage_root,
                                                   in.conversation_id, generated->prompt, generated->bytes,
                                                   generated->mime, generated->meta)
                : std::unexpected(std::move(generated.error()));
  if (!stored) {
    // The failure goes into the ledger as well as the response, and returning here leaves the
    // counter untouched.
    state.inference_ledger.push_back(json{{"error", stored.error()}, {"purpose", "MEDIA_FAILED"}});
    response = not_created(stored.error());
    return std::nullopt;
  }
  made += 1;
  const json& meta = member(*stored, "meta");
  state.inference_ledger.push_back(json{{"model", member(meta, "model")},
                                        {"purpose", video ? "VIDEO_GENERATED" : "IMAGE_GENERATED"},
                                        {"seconds", member(meta, "seconds")},
                                        {"sha256", member(*stored, "sha256")},
                                        {"usage", member(meta, "usage")}});
  state.send(json{{"media", *stored}});
  // The note carries the text that came with an image and is empty for a video. The response holds
  // no media data, only the kind and the instructions for the model.
  response = json{{"kind", member(*stored, "kind")},
                  {"next", kMediaShownNext},
                  {"note", video ? std::string() : generated->text},
                  {"status", "GENERATED_AND_SHOWN_IN_CHAT"}};
  return std::nullopt;
}

}  // namespace kavro::vertex
