#pragma once
// The one way the system asks the cloud model for an answer: the whole request (system text,
// contents, generation settings, tools) posted as a streamed generate call to the configured
// project's global endpoint, read into one GenerationResult (stream_reader.hpp) or one error
// text. One attempt; retries belong to the callers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {

// The switches and texts of one call. The texts are borrowed for the call.
struct GenerateOptions {
  std::optional<std::uint64_t> max_output_tokens;  // the caller's output limit, when it sets one
  std::string_view access_token;
  std::string_view model;           // inserted into the path unchanged
  std::string_view thinking_level;  // "MINIMAL", "LOW", "MEDIUM" or "HIGH"
  const std::atomic<bool>* stop_flag = nullptr;
  GenerationSink sink;
  std::optional<std::string_view> system_text;  // replaces the whole system text
  bool offer_tools = false;
  bool search_only = false;       // Google Search is the only tool
  bool all_capabilities = false;  // the chat has an authorised folder
  // Contents already written, sent before `contents` in the request; none when null.
  const WrittenContents* written_contents = nullptr;
};

// "/v1/projects/{project}/locations/global/publishers/google/models/{model}:streamGenerateContent?alt=sse"
std::string generate_request_target(std::string_view project, std::string_view model);

// The request body: contents, generationConfig (maxOutputTokens, thinkingConfig with the level
// and includeThoughts false), systemInstruction, and tools when they are offered.
nlohmann::json generate_request_body(nlohmann::json contents, const GenerateOptions& options);

// 300 s at "HIGH" or for an output limit above 16,384 tokens; otherwise 120 s.
std::chrono::milliseconds generate_request_timeout(const GenerateOptions& options);

// Builds, sends and reads one call. Failures: "Generación detenida antes del envío" (Stopped:
// nothing sent), "Cliente no disponible" (Failed), and those of the streamed call.
std::expected<nlohmann::json, GenerationError> build_generate_request(CloudConnection& cloud, nlohmann::json contents,
                                                                      const GenerateOptions& options);

// The same call with its inputs as the specialist loop and the specialist driver hand them over:
// every answer part that holds text goes to `channel` as {"text": fragment} (a failed send is
// ignored). The same result and failures; no retry and no model switch of its own.
struct SpecialistSwitches {
  bool offer_tools = false;
  bool search_only = false;
  bool all_capabilities = false;
};
std::expected<nlohmann::json, GenerationError> build_generate_request_specialist(
    CloudConnection& cloud, std::string_view access_token, std::string_view model, std::string_view thinking_level,
    nlohmann::json contents, std::optional<std::uint64_t> max_output_tokens, const std::atomic<bool>* stop_flag,
    const EventChannel& channel, SpecialistSwitches switches, const WrittenContents* written_contents = nullptr);

}  // namespace kavro::vertex
