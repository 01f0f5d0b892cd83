#pragma once
// The reader of a streamed generate answer: server-sent events, one JSON event per line that
// begins "data: ", read chunk by chunk into one GenerationResult. Each text part goes to the
// caller's sink at once, as {"text": ...}; thought parts are dropped.
//
// GenerationResult (handed over as a StreamedAnswer, its parts as text), a JSON object (keys in byte order): calls, chunks, content, finish_reason,
// grounding, model, model_version, parts, role ("assistant"), thinking, usage, verification
// ("GENERATED_UNVERIFIED").
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/generation/generation_error.hpp"
#include "vertex/generation/streamed_answer.hpp"

namespace kavro::vertex {

// Receives the call's messages; a sink that throws loses that message only.
using GenerationSink = std::function<void(const nlohmann::json& message)>;

inline constexpr std::uint64_t kStreamBodyLimit = 4'194'304;   // bytes of body in all
inline constexpr std::size_t kStreamLineLimit = 1'048'576;      // bytes waiting for a line feed

inline constexpr std::string_view kStreamOverLimit = "Respuesta excede límite técnico";
inline constexpr std::string_view kStreamInvalidUtf8 = "Streaming UTF-8 inválido";
inline constexpr std::string_view kStreamInvalid = "Streaming inválido";
inline constexpr std::string_view kStreamServiceError = "Google interrumpió la respuesta; no se reintentó.";
inline constexpr std::string_view kStreamIncomplete = "Respuesta incompleta o bloqueada por Google; no se reintentó.";
inline constexpr std::string_view kStreamInterrupted = "Streaming interrumpido; no se reintentó";
inline constexpr std::string_view kConnectionAmbiguous =
    "Conexión interrumpida; resultado ambiguo. No se reintentó automáticamente.";

class StreamReader {
 public:
  StreamReader(std::string model, std::string thinking, GenerationSink sink);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Takes one piece of the body: checks both limits, then handles every complete line (those
  // left behind a "[DONE]" wait for the next piece). A failure ends the reading: the service's
  // error event (ServiceError), or a body past its limits or unreadable (Failed).
  std::optional<GenerationError> add_chunk(std::string_view chunk);

  // At the end of the body (a last line without a line feed is not used): the result, or the
  // incomplete text (Incomplete) when no finish reason came or neither text nor calls did.
  std::expected<StreamedAnswer, GenerationError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavro::vertex
