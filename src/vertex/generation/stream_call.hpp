#pragma once
// Reading one streamed generate call once its request has started: the cancellable wait for the
// answer's head, the status check, then every body piece under the stop flag into the stream
// reader. Exactly one attempt; nothing is retried here.
#include <atomic>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/http_client.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {

// The answer (its parts as text), or one of the failures: the stop texts (Stopped), the
// ambiguous-connection text (Ambiguous: a transport failure before a status), the status's
// failure, the interrupted-stream text (Interrupted: a transport failure or time-out in the
// body) and the reader's failures.
std::expected<StreamedAnswer, GenerationError> read_generation_stream(common::http::Exchange& exchange,
                                                                  std::string_view model, std::string_view thinking,
                                                                  const std::atomic<bool>* stop,
                                                                  const GenerationSink& sink);

}  // namespace kavro::vertex
