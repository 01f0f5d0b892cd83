#pragma once
// Fake model providers on loopback, speaking each provider's chat API as published: the
// OpenAI-compatible chat completions (qwen, groq, deepseek) and Anthropic messages over
// server-sent events, Gemini's streamGenerateContent over server-sent events, and the local
// model server's NDJSON chat. Each serves its model list (and the local server its model
// metadata) and streams a short answer from the model the request names, unless a test
// queues other answers: statuses, malformed, slow or broken streams.
//
//     ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"llama-x"});
//     groq.peer().enqueue("chat", openai_stream("llama-x", {"Ho", "la"}));
//     ... a client with the host map {"api.groq.com": groq.base_url()} calls the provider ...
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/scripted_peer.hpp"

namespace kavro::peers {

enum class ProviderDialect { openai_compatible, anthropic, gemini, ollama };

// Routes: "chat", "models", and for ollama also "show".
class ProviderFake {
 public:
  // `prefix` is the path the provider's base address carries ("/openai/v1", "/v1beta", "").
  ProviderFake(ProviderDialect dialect, std::string prefix, std::vector<std::string> models);

  ScriptedPeer& peer() { return peer_; }
  std::string base_url() const { return peer_.base_url(); }
  // The answer text the default chat answer streams, in two pieces.
  static constexpr std::string_view kDefaultAnswer = "Hola desde el proveedor.";

 private:
  ProviderDialect dialect_;
  std::vector<std::string> models_;
  ScriptedPeer peer_;
};

struct StreamUsage {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

// A 200 event stream of OpenAI-compatible chunks, one per piece, a chunk with `finish_reason`
// ("stop", or "length" for an answer cut at its token limit), a usage chunk (when given) and
// "data: [DONE]".
ScriptedAnswer openai_stream(std::string_view model, const std::vector<std::string>& pieces,
                             std::optional<StreamUsage> usage = StreamUsage{7, 3}, bool done_marker = true,
                             std::string_view finish_reason = "stop");

// How a Gemini answer ends: the last event's finishReason (none when empty) and usageMetadata.
// A thinking model also reports the tokens it spent thinking, which are billed as output.
struct GeminiEnding {
  std::string finish_reason = "STOP";  // "MAX_TOKENS" for an answer cut at its token limit
  std::uint64_t prompt_tokens = 11;
  std::uint64_t candidates_tokens = 4;
  std::optional<std::uint64_t> thoughts_tokens;  // thoughtsTokenCount, when given
};
// A 200 Gemini event stream: one event per piece, the last with finishReason "STOP" and usageMetadata.
ScriptedAnswer gemini_stream(const std::vector<std::string>& pieces, bool finish = true);
// The same stream ending as `ending` says.
ScriptedAnswer gemini_stream(const std::vector<std::string>& pieces, const GeminiEnding& ending);
// A 200 NDJSON stream of the local model server: one object per piece, then done true with
// counts and `done_reason` ("stop", or "length" for an answer cut at its token limit).
ScriptedAnswer ollama_stream(std::string_view model, const std::vector<std::string>& pieces, bool done = true,
                             std::string_view done_reason = "stop");
// A 200 Anthropic messages event stream.
ScriptedAnswer anthropic_stream(std::string_view model, const std::vector<std::string>& pieces);

// The raw lines of an event stream: "data: " + compact JSON + "\n\n".
std::string sse_data(const nlohmann::json& value);

}  // namespace kavro::peers
