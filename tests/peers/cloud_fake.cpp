#include "peers/cloud_fake.hpp"

#include <atomic>
#include <memory>

#include "common/base64.hpp"

namespace kavro::peers {

CloudFake::CloudFake(std::string account) : account_(std::move(account)) {
  auto tokens = std::make_shared<std::atomic<int>>(0);
  peer_.route("token", "POST", "/token", [tokens](const ReceivedRequest&) {
    const int n = ++*tokens;
    return ScriptedAnswer::json(200, nlohmann::json{{"access_token", default_token(n)},
                                                    {"expires_in", 3599},
                                                    {"token_type", "Bearer"}}
                                         .dump());
  });
  peer_.route("userinfo", "GET", "/oauth2/v3/userinfo", [this](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, nlohmann::json{{"email", account_}, {"email_verified", true}}.dump());
  });
  const std::string model_path = "/v1/projects/[^/]+/locations/global/publishers/google/models/[^/]+";
  // Before "generate", whose pattern takes the speech models' path too.
  peer_.route("speech", "POST", model_path + "-tts:streamGenerateContent", [](const ReceivedRequest&) {
    return sse_stream({sse_event(model_chunk({audio_part(pcm_samples(4'800))}, "STOP", 12)), "data: [DONE]\n\n"});
  });
  peer_.route("generate", "POST", model_path + ":streamGenerateContent", [](const ReceivedRequest&) {
    return sse_stream({sse_event(text_event({"Hola"})), sse_event(text_event({"."}, "STOP"))});
  });
  peer_.route("count", "POST", model_path + ":countTokens", [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, R"({"totalTokens":42})");
  });
  peer_.route("image", "POST", model_path + ":generateContent", [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, image_answer({inline_part("image/png", kFakePng)}, "STOP").dump());
  });
  peer_.route("video", "POST", model_path + ":predictLongRunning", [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, nlohmann::json{{"name", kFakeOperation}}.dump());
  });
  peer_.route("video_poll", "POST", model_path + ":fetchPredictOperation", [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, video_done("video/mp4", kFakeMp4).dump());
  });
  // Computer use: the v1beta1 generate call at the global location and at us-central1.
  const std::string beta_path = "/v1beta1/projects/[^/]+/locations/";
  const std::string beta_model = "/publishers/google/models/[^/]+:generateContent";
  peer_.route("computer", "POST", beta_path + "global" + beta_model, [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, computer_reply({text_part("Listo, terminé.")}).dump());
  });
  peer_.route("computer_regional", "POST", beta_path + "us-central1" + beta_model, [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, computer_reply({text_part("Listo, terminé.")}).dump());
  });
  peer_.start();
}

std::map<std::string, std::string> CloudFake::host_map_entries() const {
  const std::string base = peer_.base_url();
  return {{"aiplatform.googleapis.com", base},
          {"us-central1-aiplatform.googleapis.com", base},
          {"oauth2.googleapis.com", base},
          {"www.googleapis.com", base}};
}

nlohmann::json computer_reply(std::vector<nlohmann::json> parts, std::uint64_t prompt_tokens,
                              std::uint64_t candidate_tokens, std::uint64_t thought_tokens) {
  return {{"candidates", nlohmann::json::array({{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}}})},
          {"usageMetadata",
           {{"promptTokenCount", prompt_tokens},
            {"candidatesTokenCount", candidate_tokens},
            {"thoughtsTokenCount", thought_tokens}}}};
}

std::string CloudFake::default_token(int n) { return "fake-token-" + std::to_string(n); }

std::string sse_event(const nlohmann::json& event) { return "data: " + event.dump() + "\n\n"; }

nlohmann::json text_event(const std::vector<std::string>& texts, std::string_view finish_reason) {
  nlohmann::json parts = nlohmann::json::array();
  for (const auto& text : texts) parts.push_back({{"text", text}});
  nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", parts}}}};
  if (!finish_reason.empty()) candidate["finishReason"] = finish_reason;
  return {{"candidates", nlohmann::json::array({candidate})}, {"modelVersion", "fake-model-001"}};
}

ScriptedAnswer sse_stream(std::vector<std::string> pieces) {
  return ScriptedAnswer::chunks(200, "text/event-stream", std::move(pieces));
}

nlohmann::json text_part(std::string text) { return {{"text", std::move(text)}}; }

nlohmann::json thought_part(std::string text) { return {{"text", std::move(text)}, {"thought", true}}; }

nlohmann::json call_part(std::string name, nlohmann::json args) {
  return {{"functionCall", {{"args", std::move(args)}, {"name", std::move(name)}}}};
}

nlohmann::json audio_part(std::string_view pcm, std::string mime_type) {
  return {{"inlineData", {{"data", common::base64_encode(pcm)}, {"mimeType", std::move(mime_type)}}}};
}

std::string pcm_samples(std::size_t bytes) {
  std::string pcm(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<char>((i * 37) % 251);
  return pcm;
}

nlohmann::json grounding_chunk(std::string uri, std::string domain, std::string title) {
  return {{"web", {{"domain", std::move(domain)}, {"title", std::move(title)}, {"uri", std::move(uri)}}}};
}

nlohmann::json model_chunk(std::vector<nlohmann::json> parts, std::string_view finish_reason,
                           std::optional<std::uint64_t> total_tokens, std::vector<nlohmann::json> grounding_chunks) {
  nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", std::move(parts)}}}};
  if (!finish_reason.empty()) candidate["finishReason"] = finish_reason;
  if (!grounding_chunks.empty()) candidate["groundingMetadata"] = {{"groundingChunks", std::move(grounding_chunks)}};
  nlohmann::json event = {{"candidates", nlohmann::json::array({std::move(candidate)})}, {"modelVersion", "fake-model-001"}};
  if (total_tokens) event["usageMetadata"] = {{"totalTokenCount", *total_tokens}};
  return event;
}

ScriptedAnswer model_stream(const std::vector<nlohmann::json>& events, std::chrono::milliseconds pause) {
  ScriptedAnswer answer = ScriptedAnswer::chunks(200, "text/event-stream", {});
  for (std::size_t i = 0; i < events.size(); ++i) {
    answer.body.push_back(BodyStep{sse_event(events[i]), i == 0 ? std::chrono::milliseconds(0) : pause});
  }
  return answer;
}

ScriptedAnswer status_answer(int status, std::string body) { return ScriptedAnswer::json(status, std::move(body)); }

ScriptedAnswer stream_dropped_after(const std::vector<nlohmann::json>& events, std::size_t bytes) {
  std::string stream;
  for (const auto& event : events) stream += sse_event(event);
  ScriptedAnswer answer = ScriptedAnswer::chunks(200, "text/event-stream", {stream.substr(0, bytes)});
  answer.body.push_back(BodyStep{{}, std::chrono::milliseconds(0), true});
  return answer;
}

ScriptedAnswer closed_before_head() {
  ScriptedAnswer answer;
  answer.close_before_head = true;
  return answer;
}

ScriptedAnswer delayed(ScriptedAnswer answer, std::chrono::milliseconds delay) {
  answer.head_delay = delay;
  return answer;
}

nlohmann::json inline_part(std::string mime, std::string_view bytes) {
  return {{"inlineData", {{"data", base64_text(bytes)}, {"mimeType", std::move(mime)}}}};
}

nlohmann::json image_answer(std::vector<nlohmann::json> parts, std::string_view finish_reason) {
  nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", std::move(parts)}}}};
  if (!finish_reason.empty()) candidate["finishReason"] = finish_reason;
  return {{"candidates", nlohmann::json::array({std::move(candidate)})},
          {"usageMetadata", {{"totalTokenCount", 1290}}}};
}

nlohmann::json video_done(std::string mime, std::string_view bytes) {
  nlohmann::json video = {{"bytesBase64Encoded", base64_text(bytes)}, {"mimeType", std::move(mime)}};
  return {{"done", true}, {"name", kFakeOperation}, {"response", {{"videos", nlohmann::json::array({std::move(video)})}}}};
}

std::string base64_text(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string model_of(const ReceivedRequest& request) {
  const std::string marker = "/models/";
  const auto start = request.path.find(marker);
  if (start == std::string::npos) return {};
  const auto from = start + marker.size();
  return request.path.substr(from, request.path.find(':', from) - from);
}

}  // namespace kavro::peers
