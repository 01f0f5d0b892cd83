/*
 * Drives one started exchange to a finished answer or a typed failure. The head is awaited and its
 * status checked before a StreamReader is created; the body chunks then go into that reader until
 * the stream ends, a chunk is refused or a stop is seen. The same kind of transport failure gets a
 * different code before and after the head, which lets the caller treat the two differently.
 */
#include "vertex/generation/stream_call.hpp"

#include <nlohmann/json.hpp>

#include "vertex/generation/cancellation.hpp"

namespace kavro::vertex {

using common::http::WaitEnd;

namespace {

std::unexpected<GenerationError> fail_with(GenerationFailure code, std::string_view text) {
  return std::unexpected(GenerationError{code, std::string(text)});
}

}  // namespace

std::expected<StreamedAnswer, GenerationError> read_generation_stream(common::http::Exchange& exchange,
                                                                      std::string_view model, std::string_view thinking,
                                                                      const std::atomic<bool>* stop,
                                                                      const GenerationSink& sink) {
  common::http::HeadWait head = exchange.wait_head(stop);
  switch (head.end) {
    case WaitEnd::stopped:
      return fail_with(GenerationFailure::Stopped, kStoppedWhileWaiting);
    case WaitEnd::ready:
      break;
    // Any other end leaves no status to judge by, so the outcome of the request is unknown.
    default:
      return fail_with(GenerationFailure::Ambiguous, kConnectionAmbiguous);
  }
  if (head.head.status != 200) return std::unexpected(generation_status_failure(head.head.status));

  StreamReader reader{std::string(model), std::string(thinking), sink};
  for (;;) {
    // Catches a stop raised while the last chunk was being processed, before another wait begins.
    if (stop != nullptr && stop->load()) return fail_with(GenerationFailure::Stopped, kStoppedBetweenChunks);
    common::http::ChunkWait chunk = exchange.next_chunk(stop);
    switch (chunk.end) {
      case WaitEnd::stopped:
        return fail_with(GenerationFailure::Stopped, kStoppedWhileWaiting);
      case WaitEnd::failed:
        return fail_with(GenerationFailure::Interrupted, kStreamInterrupted);
      case WaitEnd::end:
        return reader.finish();
      case WaitEnd::ready:
        // A value here means failure, the reverse of std::expected; an empty result continues the
        // loop.
        if (auto failure = reader.add_chunk(chunk.bytes)) return std::unexpected(std::move(*failure));
        break;
    }
  }
}

}  // namespace kavro::vertex
