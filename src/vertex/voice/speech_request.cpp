/*
 * Builds the speech request, sends it and turns the streamed answer into one SpokenSegment or a
 * failure sentence. synthesize_speech_segment goes strictly in order: token, client, request,
 * answer head, then body chunks, which it feeds to a SpeechStream until the body ends. The stream
 * writes usage, finish reason and byte count into the caller's context as it goes, so they can be
 * read even after a failure. speech_narration_status_text is the final test of whether the answer
 * counts as a whole segment.
 */
#include "vertex/voice/speech_request.hpp"

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/record_table.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/voice/speech_stream.hpp"
#include "vertex/generation/finish_reason.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;
using common::http::WaitEnd;

constexpr std::string_view kAuthenticationUnavailable = "Autenticación no disponible";
constexpr std::string_view kSpeechUnavailable = "Voz natural no disponible; no se reintentó";
constexpr std::string_view kSpeechStreamBroken = "Flujo de voz interrumpido";

}  // namespace

const records::RecordTable& record_table(std::type_identity<SpokenSegment>) {
  using namespace records;
  // The function-local static is built once, on first use. Optional members are declared so that
  // their key is left out when they hold nothing; the plain members are required.
  static const RecordTable table("SpokenSegment", refuse_undeclared, {
      omitted_when_absent<&SpokenSegment::audio_sha256>("audio_sha256"),
      required<&SpokenSegment::bytes>("bytes"),
      required<&SpokenSegment::done>("done"),
      omitted_when_absent<&SpokenSegment::duration_ms>("duration_ms"),
      omitted_when_absent<&SpokenSegment::first_audio_ms>("first_audio_ms"),
      omitted_when_absent<&SpokenSegment::format>("format"),
      omitted_when_absent<&SpokenSegment::model>("model"),
      required<&SpokenSegment::next_offset>("next_offset"),
      omitted_when_absent<&SpokenSegment::source_sha256>("source_sha256"),
      required<&SpokenSegment::status>("status"),
      omitted_when_absent<&SpokenSegment::storage>("storage"),
      omitted_when_absent<&SpokenSegment::usage>("usage"),
      omitted_when_absent<&SpokenSegment::voice>("voice"),
  });
  return table;
}

// The alt=sse parameter asks for server-sent events, the "data:" lines that SpeechStream parses.
std::string speech_request_target() {
  return "/v1/projects/" + service_project() + "/locations/global/publishers/google/models/" + std::string(kSpeechModel) +
         ":streamGenerateContent?alt=sse";
}

nlohmann::json speech_request_body(std::string_view speech_text) {
  const json part{{"speechMetadata", {{"style", kSpeechStyle}}}, {"text", speech_text}};
  // json::array is spelled out because nlohmann reads a braced list of string-keyed pairs as an
  // object, while contents and parts must be arrays.
  return json{{"contents", json::array({json{{"parts", json::array({part})}, {"role", "user"}}})},
              {"generationConfig",
               {{"responseModalities", json::array({"AUDIO"})},
                {"speechConfig", {{"voiceConfig", {{"voice", kSpeechVoice}}}}}}}};
}

std::optional<std::string> speech_narration_status_text(std::string_view finish, std::string_view leftover,
                                                        std::uint64_t audio_bytes) {
  // Tested first, so an answer without audio gets its own sentence whatever its finish reason.
  if (audio_bytes == 0) return std::string("Google no devolvió audio reproducible");
  // Leftover is what followed the last line feed. Anything but blanks there is an event that was
  // never handled, so even a "STOP" answer with audio is then reported as partial.
  if (records::enum_from_name<FinishReason>(finish) == FinishReason::STOP && leftover.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  return std::string("La narración quedó parcial o bloqueada; no se avanzó al siguiente fragmento");
}

std::expected<SpokenSegment, std::string> synthesize_speech_segment(const VoiceServices& services,
                                                                    SpeechRequestContext& context) {
  // The raw pointer is used by each wait below; context holds the flag for the whole call and must
  // not be given another one meanwhile.
  const std::atomic<bool>* stop = context.stop.get();
  std::future<TokenOutcome> lookup = start_token_lookup(services);
  Awaited<TokenOutcome> token = cancellable_generation_await(lookup, stop);
  if (token.end == AwaitEnd::stopped) return common::fail(kStoppedWhileWaiting);
  if (token.end == AwaitEnd::failed) return common::fail(kAuthenticationUnavailable);
  // The wait succeeding only means the lookup finished: its value is itself an expected, which may
  // still hold the lookup's own failure sentence.
  const std::string access = KAVRO_TRY(std::move(*token.value));

  const json body = speech_request_body(context.speech_text);
  const auto client = KAVRO_TRY(services.cloud->shared_client());

  common::http::Request request;
  request.method = "POST";
  request.url = std::string(kVertexBaseUrl) + speech_request_target();
  request.headers = {{"Authorization", "Bearer " + access},
                     {"x-goog-user-project", service_project()},
                     {"Content-Type", "application/json"}};
  // The replace handler writes U+FFFD for ill-formed UTF-8 in the text, where the default handler
  // would throw. The -1 gives compact output without line breaks.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.total_timeout = kSpeechTimeout;
  common::http::Exchange exchange = client->start(std::move(request));

  common::http::HeadWait head = exchange.wait_head(stop);
  if (head.end == WaitEnd::stopped) return common::fail(kStoppedWhileWaiting);
  if (head.end != WaitEnd::ready) return common::fail(kSpeechUnavailable);
  // The status is settled before any body is read, so an error answer never reaches the event
  // parser. Its sentence carries only the status number, for example [HTTP 403].
  if (head.head.status < 200 || head.head.status > 299) {
    return std::unexpected("Google no pudo generar voz natural [HTTP " + std::to_string(head.head.status) +
                           "]; no se modificaron permisos ni servicios");
  }

  // The stream keeps a reference to context, not a copy, which is how its progress reaches the
  // caller on each return below.
  SpeechStream stream(context);
  for (;;) {
    common::http::ChunkWait chunk = exchange.next_chunk(stop);
    switch (chunk.end) {
      case WaitEnd::stopped:
        return common::fail(kStoppedWhileWaiting);
      case WaitEnd::failed:
        return common::fail(kSpeechStreamBroken);
      // Only a regular end of the body leads to finish(); a stop or a broken connection returns a
      // failure even if audio events have already been sent.
      case WaitEnd::end:
        return stream.finish();
      case WaitEnd::ready:
        if (auto failed = stream.add_chunk(chunk.bytes)) return std::unexpected(std::move(*failed));
        break;
    }
  }
}

}  // namespace kavro::vertex::voice
