#pragma once
// Reading what the model providers send back: the streamed chat answer (server-sent events, or
// one JSON object per line for the local model server), each streamed object in its provider's
// dialect, failed statuses as outcome codes, and whole JSON answers of the listing calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/http_client.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/gateway_error.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kStreamLineLimit = 131'072;    // a line, its line feed included
inline constexpr std::size_t kStreamTotalLimit = 1'048'576;  // every byte of one stream
inline constexpr std::size_t kStreamAnswerLimit = 32'768;    // the accumulated answer
inline constexpr std::size_t kJsonAnswerLimit = 1'048'576;   // a whole JSON answer

using DeltaSink = std::function<void(std::string_view)>;

// The reading of one streamed JSON object.
struct StreamEvent {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_tokens;
  std::string text;
  bool done = false;
  bool truncated = false;  // the answer stopped at its token limit
};

// The answer of a whole stream: the accumulated text, the last counts it reported, and whether
// any object said the answer stopped at its token limit.
struct StreamAnswer {
  std::string content;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_tokens;
  bool truncated = false;
};

// One streamed object in `provider`'s dialect. "PROVIDER_STREAM_ERROR" for an object with an
// `error` member; "TOOL_EXECUTION_FORBIDDEN" for any function or tool call, even a null one.
// Gemini's output count is what is billed as output: the answer's tokens and, for a thinking
// model, its thoughts' tokens. An answer cut at its token limit ends with finish reason
// "length" (OpenAI-compatible), "MAX_TOKENS" (Gemini) or done reason "length" (local server).
std::expected<StreamEvent, GatewayFailure> parse_provider_response(const nlohmann::json& value, Provider provider);

// One streamed object's value as the stream checks it: "PROVIDER_MODEL_IDENTITY_MISMATCH" when
// its "model" is a text other than `model_id`, then parse_provider_response.
std::expected<StreamEvent, GatewayFailure> check_provider_object(const nlohmann::json& value, Provider provider,
                                                              std::string_view model_id);

// The outcome code of a status outside 200 to 299: "AUTHENTICATION_REJECTED" (401, 403),
// "MODEL_UNAVAILABLE" (404), "RATE_LIMIT" (429), "TEMPORARY_PROVIDER_FAILURE" (502, 503),
// "PROVIDER_HTTP_ERROR" (every other, 3xx, 500 and 504 included).
GatewayError provider_http_status_class(std::uint16_t status);

// Reads the body of a 2xx chat answer line by line as it arrives, passing each checked piece
// of text to `on_delta` in stream order. Codes: "CANCELLED", "STREAM_OUTCOME_UNCERTAIN",
// "STREAM_LIMIT", "STREAM_JSON_ERROR", "PROVIDER_MODEL_IDENTITY_MISMATCH",
// "PROVIDER_STREAM_ERROR", "TOOL_EXECUTION_FORBIDDEN", "SENSITIVE_OUTPUT_BLOCKED",
// "OUTPUT_LIMIT", "INCOMPLETE_PROVIDER_OUTPUT". Text already passed on stays passed on.
std::expected<StreamAnswer, GatewayFailure> read_provider_stream(common::http::Exchange& body, Provider provider,
                                                              std::string_view model_id, const common::CancelFlag& cancel,
                                                              const DeltaSink& on_delta);

// A whole JSON answer whose head has arrived: the status class of a failed status (the body
// unread), "PROVIDER_READ_ERROR", "RESPONSE_LIMIT" (over 1 MiB) or "PROVIDER_JSON_ERROR".
std::expected<nlohmann::json, GatewayFailure> read_provider_json_answer(common::http::Exchange& exchange, long status,
                                                                     const std::atomic<bool>* stop);

// A copy of the part's `functionCall` member; nothing when it has none.
std::optional<nlohmann::json> part_function_call(const nlohmann::json& part);

}  // namespace kavro::gateway
