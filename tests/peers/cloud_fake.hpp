#pragma once
// The fake of the cloud AI service and Google's OAuth endpoints, reached through the HTTP
// client's host map (host_map_entries()). Routes:
//   "token"     POST /token                          answers {"access_token","expires_in"}
//   "userinfo"  GET  /oauth2/v3/userinfo             answers {"email": the account}
//   "speech"    POST /v1/projects/P/locations/global/publishers/google/models/M-tts:streamGenerateContent
//               answers 4,800 bytes of 16-bit PCM in one audio part, finishReason STOP, "[DONE]"
//   "generate"  POST /v1/projects/P/locations/global/publishers/google/models/M:streamGenerateContent
//               (every other model) answers a short server-sent-event stream ending in finishReason STOP
//   "count"     POST /v1/projects/P/locations/global/publishers/google/models/M:countTokens
//               answers {"totalTokens": 42}
//   "image"     POST …/models/M:generateContent          answers one PNG part (kFakePng)
//   "video"     POST …/models/M:predictLongRunning       answers {"name": kFakeOperation}
//   "video_poll" POST …/models/M:fetchPredictOperation   answers the operation done with kFakeMp4
//   "computer"  POST /v1beta1/projects/P/locations/global/publishers/google/models/M:generateContent
//   "computer_regional"  the same at locations/us-central1
//               (computer use) both answer computer_reply({text_part("Listo, terminé.")})
// Queue other answers with peer().enqueue(route, ...), or answers that wait for a request they
// match with peer().enqueue_matching(route, body_contains("..."), ...); the helpers below build
// the streams of a model's turn and the faults of the service.
//
//     fake.peer().enqueue("generate", model_stream({model_chunk({text_part("Miro "),
//                                                                call_part("kavro_plan", {{"items", ...}})},
//                                                               "STOP", 120)}));
//     fake.peer().enqueue("generate", status_answer(429, R"({"error":{"code":429}})"));
//     fake.peer().enqueue_matching("generate", body_contains("Escribe el mensaje de chat"), model_stream(...));
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/scripted_peer.hpp"

namespace kavro::peers {

class CloudFake {
 public:
  // `account` is the e-mail the user-info route gives by default.
  explicit CloudFake(std::string account);

  ScriptedPeer& peer() { return peer_; }
  const ScriptedPeer& peer() const { return peer_; }
  std::string base_url() const { return peer_.base_url(); }

  // The public hosts this fake stands for, each mapped to base_url().
  std::map<std::string, std::string> host_map_entries() const;

  // The access token the default token answer carries (one per answer: "fake-token-1", ...).
  static std::string default_token(int n);

 private:
  std::string account_;
  ScriptedPeer peer_;
};

// One server-sent event line: "data: " + the compact JSON + "\n\n".
std::string sse_event(const nlohmann::json& event);
// An event whose first candidate holds text parts (and a finishReason when not empty).
nlohmann::json text_event(const std::vector<std::string>& texts, std::string_view finish_reason = {});
// A chunked event-stream answer of status 200 from raw pieces (split anywhere).
ScriptedAnswer sse_stream(std::vector<std::string> pieces);

// The parts of a model's answer.
nlohmann::json text_part(std::string text);
nlohmann::json thought_part(std::string text);  // {"text", "thought": true}
nlohmann::json call_part(std::string name, nlohmann::json args);  // {"functionCall": {"args", "name"}}
// An audio part of the speech model: `pcm` in Base64 under `mime_type`.
nlohmann::json audio_part(std::string_view pcm, std::string mime_type = "audio/L16;codec=pcm;rate=24000");
// `bytes` bytes of 16-bit PCM that are not silence.
std::string pcm_samples(std::size_t bytes);
// One grounding chunk {"web": {"domain", "title", "uri"}}.
nlohmann::json grounding_chunk(std::string uri, std::string domain, std::string title);

// One streamed event of a model turn: the first candidate's content with `parts`, its
// finishReason when not empty, groundingMetadata.groundingChunks when given, and
// usageMetadata.totalTokenCount when given.
nlohmann::json model_chunk(std::vector<nlohmann::json> parts, std::string_view finish_reason = {},
                           std::optional<std::uint64_t> total_tokens = std::nullopt,
                           std::vector<nlohmann::json> grounding_chunks = {});

// A model turn: each event as one HTTP chunk, `pause` before every event after the first.
ScriptedAnswer model_stream(const std::vector<nlohmann::json>& events,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(0));

// Faults. A status with its body (a generate call that is refused).
ScriptedAnswer status_answer(int status, std::string body);
// The stream of `events` cut after its first `bytes` bytes: the connection closes mid-body.
ScriptedAnswer stream_dropped_after(const std::vector<nlohmann::json>& events, std::size_t bytes);
// The connection closes after the request, before any status.
ScriptedAnswer closed_before_head();
// `answer` held back `delay` before its head.
ScriptedAnswer delayed(ScriptedAnswer answer, std::chrono::milliseconds delay);

// Image and video generation. The bytes the default answers carry (not real pictures: the
// service's bytes are stored as they come).
inline constexpr std::string_view kFakePng = "\x89PNG\r\n\x1a\nfake image";
inline constexpr char kFakeMp4Bytes[] = "\0\0\0\x18" "ftypmp42 fake video";
inline constexpr std::string_view kFakeMp4{kFakeMp4Bytes, sizeof kFakeMp4Bytes - 1};
inline constexpr std::string_view kFakeOperation = "projects/p/locations/global/publishers/google/models/veo/operations/op-1";
// A part {"inlineData": {"data": Base64 of `bytes`, "mimeType"}}.
nlohmann::json inline_part(std::string mime, std::string_view bytes);
// An image model's answer: the first candidate with `parts` (and a finishReason when not empty),
// and usageMetadata.
nlohmann::json image_answer(std::vector<nlohmann::json> parts, std::string_view finish_reason = {});
// A video operation's poll answer once done, with one video.
nlohmann::json video_done(std::string mime, std::string_view bytes);
// Standard padded Base64 of `bytes`.
std::string base64_text(std::string_view bytes);

// A computer-use model reply: the first candidate's content with `parts`, and usageMetadata with
// the three token counts.
nlohmann::json computer_reply(std::vector<nlohmann::json> parts, std::uint64_t prompt_tokens = 1000,
                              std::uint64_t candidate_tokens = 100, std::uint64_t thought_tokens = 20);

// The model named in the path of a recorded generate or count request.
std::string model_of(const ReceivedRequest& request);

}  // namespace kavro::peers
