#pragma once
// What ends one generate call: the code the retrying callers decide on, and the text the person
// reads (the stream's texts in stream_reader.hpp, the stop texts in cancellation.hpp, the
// status sentences in generation_error.cpp).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

enum class GenerationFailure : std::uint8_t {
  Failed,        // not worth repeating: a refused credential, project or model, a broken answer
  Stopped,       // the caller's stop flag
  RateLimited,   // HTTP 429
  Refused,       // any other refusing status
  Ambiguous,     // the connection failed before a status: the request may have been processed
  Interrupted,   // the body's transfer failed
  ServiceError,  // the stream carried an error event
  Incomplete,    // no finish reason came, or neither text nor calls did
};

struct GenerationError {
  GenerationFailure code = GenerationFailure::Failed;
  std::string text;

  friend bool operator==(const GenerationError&, const GenerationError&) = default;
};

// Whether a call that failed so may pass on a repeat: every failure but Failed and Stopped.
bool generation_failure_passes(GenerationFailure failure);

// The failure of an answer whose status is not 200: its text is the status's sentence,
// " [HTTP ", the number and "]".
GenerationError generation_status_failure(long status);

// The failure a stored text of a failed call names, for records that keep the text alone (a chat
// stores its failed turn's "error"; a code beside it would change the conversation files): a
// refused status's text (its sentence, then " [HTTP "), or one of the stream's and the stop's
// texts exactly, each also as retried_failure_text rewords it; Failed for every other text.
GenerationFailure stored_generation_failure(std::string_view text);

// The text alone of generation_status_failure.
std::string generation_status_text(long status);

// The same result with the failure's text alone, for a caller that passes it on as it stands.
std::expected<nlohmann::json, std::string> with_failure_text(std::expected<nlohmann::json, GenerationError> result);

}  // namespace kavro::vertex
