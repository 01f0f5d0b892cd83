// One segment spoken through the real HTTP client against the fake cloud service on loopback:
// the request as sent, the streamed answer in split chunks, and every way it can fail.
#include "vertex/voice/speech_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "support/recorded_events.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/generation/cancellation.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;
using peers::audio_part;
using peers::model_chunk;
using peers::pcm_samples;
using peers::sse_event;

// The pieces of `text`, each `size` bytes long (the last one shorter).
std::vector<std::string> split_every(const std::string& text, std::size_t size) {
  // `size` must be above zero, since it is the loop's step. Ten bytes at 4 give pieces of 4, 4 and
  // 2; empty text gives none. The cuts ignore line and character borders.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

class SpeechRequestTest : public vertex::testing::CloudFixture {
 protected:
  ~SpeechRequestTest() override {
    for (auto& job : jobs_) job.join();
  }

  // Leaves out the store, the wait clock and now_ms: a segment is spoken here with the cloud
  // connection, a job runner and a token alone.
  VoiceServices services() {
    VoiceServices out;
    out.cloud = cloud_;
    out.post_blocking = [this](std::function<void()> job) { jobs_.emplace_back(std::move(job)); };
    out.access_token = [] { return TokenOutcome("tok-1"); };
    return out;
  }

  SpeechRequestContext context(std::string text = "Hola a todos.") {
    SpeechRequestContext out;
    out.stop = common::make_cancel_flag();
    out.speech_text = std::move(text);
    out.start = std::chrono::steady_clock::now();
    out.source_sha256 = std::string(64, 'a');
    out.next_offset = 13;
    out.done = true;
    out.channel = page_.channel();
    return out;
  }

  std::shared_ptr<CloudConnection> cloud_ = std::make_shared<CloudConnection>(settings());
  kavro::testing::RecordedEvents page_;
  std::vector<std::thread> jobs_;
};

TEST_F(SpeechRequestTest, PostsTheSegmentToTheServiceProjectAndPassesEachAudioPieceOnAsItArrives) {
  const std::string first = pcm_samples(4'000);
  const std::string second = pcm_samples(2'002);
  // Mixes in what must leave no trace in the audio: an SSE comment, an extra blank line, a text
  // part beside an audio part and the closing [DONE]. The second piece also spells its format in
  // capitals, with a rate. Token counts 5 and 9 come in separate events, and the result reports
  // the later one, not their sum.
  const std::string stream = ": keep-alive\n\n" + sse_event(model_chunk({audio_part(first)}, "", 5)) + "\n" +
                             sse_event(model_chunk({peers::text_part("nota"), audio_part(second, "AUDIO/L16;rate=24000")},
                                                   "STOP", 9)) +
                             "data: [DONE]\n\n";
  // Seven-byte chunks break lines and Base64 in the middle, so the reader has to join bytes until
  // a line is whole.
  fake_.peer().enqueue("speech", peers::sse_stream(split_every(stream, 7)));
  SpeechRequestContext ctx = context();
  auto segment = synthesize_speech_segment(services(), ctx);
  ASSERT_TRUE(segment) << segment.error();
  auto chunk = records::to_json_value(*segment);
  ASSERT_TRUE(chunk) << chunk.error();

  const auto sent = fake_.peer().received("speech");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/projects/" + service_project() +
                                "/locations/global/publishers/google/models/gemini-3.8-flash-lite-tts:streamGenerateContent"
                                "?alt=sse");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-goog-user-project"), service_project());
  // Compared as text, so the order of the keys counts too; nlohmann::json's default object sorts
  // them by name.
  EXPECT_EQ(sent[0].body,
            R"({"contents":[{"parts":[{"speechMetadata":{"style":"Clear, natural and calm narration. Preserve the original )"
            R"(language and wording."},"text":"Hola a todos."}],"role":"user"}],"generationConfig":{"responseModalities":)"
            R"(["AUDIO"],"speechConfig":{"voiceConfig":{"voice":"Kore"}}}})");

  // One event per audio part, however many chunks carried it, with sequence numbers that start at
  // 0.
  EXPECT_EQ(page_.messages(), (std::vector<json>{
                                  {{"data", common::base64_encode(first)}, {"sample_rate", 24000}, {"sequence", 0}, {"stage", "audio"}},
                                  {{"data", common::base64_encode(second)}, {"sample_rate", 24000}, {"sequence", 1}, {"stage", "audio"}},
                              }));
  // The hash covers both pieces joined, 4,000 + 2,002 = 6,002 bytes.
  json expected{{"audio_sha256", common::sha256_hex(first + second)},
                {"bytes", 6'002},
                {"done", true},
                {"format", "PCM_S16LE_MONO_24000"},
                {"model", "gemini-3.8-flash-lite-tts"},
                {"next_offset", 13},
                {"source_sha256", std::string(64, 'a')},
                {"status", "GENERATED_STREAMED_AUDIO"},
                {"storage", "MEMORY_ONLY"},
                {"usage", {{"totalTokenCount", 9}}},
                {"voice", "Kore"}};
  // The two durations differ from run to run, so they are checked against each other and taken out
  // before the exact comparison.
  ASSERT_TRUE((*chunk)["first_audio_ms"].is_number_unsigned());
  EXPECT_LE((*chunk)["first_audio_ms"], (*chunk)["duration_ms"]);
  json compared = *chunk;
  compared.erase("first_audio_ms");
  compared.erase("duration_ms");
  EXPECT_EQ(compared, expected);
  // The context is an output as well: byte count and finish reason are written into it, so a
  // caller has the byte count even when the segment fails.
  EXPECT_EQ(ctx.audio_bytes, 6'002u);
  EXPECT_EQ(ctx.finish, "STOP");
}

TEST_F(SpeechRequestTest, AnAnswerThatIsNotAWholeSegmentFailsWithItsSentence) {
  const std::string audio = sse_event(model_chunk({audio_part(pcm_samples(100))}));
  const std::string partial = "La narración quedó parcial o bloqueada; no se avanzó al siguiente fragmento";
  struct Case {
    const char* name;
    peers::ScriptedAnswer answer;
    std::string error;
    std::size_t events;  // audio events sent before the failure
  };
  // Audio already passed on stays counted, so a fault after a good piece leaves one event and a
  // fault in the first piece none. STOP alone is not enough: a later SAFETY replaces it, and bytes
  // left without a line feed make the segment partial. Three bytes are no whole number of 16-bit
  // samples, and "QQ" lacks its Base64 padding. The vector is not const because the answers are
  // moved out of it.
  std::vector<Case> cases{
      {"trailing bytes without a line feed", peers::sse_stream({audio, sse_event(model_chunk({}, "STOP")), "data: {"}),
       partial, 1},
      {"another finish reason", peers::sse_stream({audio, sse_event(model_chunk({}, "MAX_TOKENS"))}), partial, 1},
      {"the last finish reason decides",
       peers::sse_stream({sse_event(model_chunk({audio_part(pcm_samples(100))}, "STOP")), sse_event(model_chunk({}, "SAFETY"))}),
       partial, 1},
      {"no finish reason", peers::sse_stream({audio}), partial, 1},
      {"text parts only", peers::sse_stream({sse_event(model_chunk({peers::text_part("Hola")}, "STOP"))}),
       "Google no devolvió audio reproducible", 0},
      {"another audio format", peers::sse_stream({sse_event(model_chunk({audio_part(pcm_samples(100), "audio/wav")}, "STOP"))}),
       "Formato de voz no compatible; no se reprodujo", 0},
      {"an odd piece after a good one",
       peers::sse_stream({audio, sse_event(model_chunk({audio_part(pcm_samples(3))}, "STOP"))}), "Audio fuera de límites", 1},
      {"Base64 that does not decode",
       peers::sse_stream({sse_event(model_chunk({json{{"inlineData", json{{"data", "QQ"}, {"mimeType", "audio/L16"}}}}}, "STOP"))}),
       "Audio inválido", 0},
      {"a payload that is not JSON", peers::sse_stream({"data: {no\n"}), "Evento de voz inválido", 0},
      {"a line that is not UTF-8", peers::sse_stream({"data: \xff\n"}), "Respuesta de voz inválida", 0},
      {"a refused request", peers::status_answer(429, R"({"error":{"code":429}})"),
       "Google no pudo generar voz natural [HTTP 429]; no se modificaron permisos ni servicios", 0},
      {"no answer at all", peers::closed_before_head(), "Voz natural no disponible; no se reintentó", 0},
      {"a body cut short", peers::stream_dropped_after({model_chunk({audio_part(pcm_samples(100))})}, 30),
       "Flujo de voz interrumpido", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case keeps the event counts apart; the channel that context() sets leads
    // to the shared page_.
    kavro::testing::RecordedEvents page;
    fake_.peer().enqueue("speech", std::move(c.answer));
    SpeechRequestContext ctx = context();
    ctx.channel = page.channel();
    auto chunk = synthesize_speech_segment(services(), ctx);
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error(), c.error);
    EXPECT_EQ(page.messages().size(), c.events);
  }
}

TEST_F(SpeechRequestTest, ARefusingPlayerOrAStopEndsTheSegment) {
  kavro::testing::RecordedEvents gone;
  // The refusal takes effect when the first audio is passed on. The segment then reports its own
  // sentence, not the channel's "Canal cerrado".
  gone.refuse("Canal cerrado");
  SpeechRequestContext refused = context();
  refused.channel = gone.channel();
  auto played = synthesize_speech_segment(services(), refused);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "Reproductor no disponible");

  // A stop while the answer's body is awaited ends the wait; the audio already sent stays sent.
  peers::ScriptedAnswer slow = peers::sse_stream({sse_event(model_chunk({audio_part(pcm_samples(100))}))});
  // Five minutes separate the audio from STOP, so the stop flag has to break the wait for the test
  // to end soon.
  slow.body.push_back(peers::BodyStep{sse_event(model_chunk({}, "STOP")), std::chrono::minutes(5)});
  fake_.peer().enqueue("speech", std::move(slow));
  SpeechRequestContext ctx = context();
  // Waits for one event on the page, so the stop falls after the first audio. The thread holds ctx
  // by reference and is joined before ctx is read again.
  std::thread stopper([&] {
    ASSERT_TRUE(page_.wait_for(1));
    ctx.stop->store(true);
  });
  auto stopped = synthesize_speech_segment(services(), ctx);
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kStoppedWhileWaiting);
  EXPECT_EQ(ctx.audio_bytes, 100u);

  // Set before the token arrives: nothing is sent.
  SpeechRequestContext early = context();
  early.stop->store(true);
  auto before = synthesize_speech_segment(services(), early);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), kStoppedWhileWaiting);
  // The refused and the stopped segment made these two requests; the early stop added none.
  EXPECT_EQ(fake_.peer().count("speech"), 2u);
}

TEST(SpeechNarrationStatusTextTest, OnlyAStopAfterAudioWithNothingLeftIsWhole) {
  // nullopt means the segment is whole. White space left over does not count as a remainder, while
  // the "x" below does.
  EXPECT_EQ(speech_narration_status_text("STOP", " \r\n\t", 2), std::nullopt);
  EXPECT_TRUE(speech_narration_status_text("STOP", "x", 2));
  EXPECT_TRUE(speech_narration_status_text("", "", 2));
  // With no audio bytes even STOP and an empty remainder fail, with a sentence of their own.
  EXPECT_EQ(speech_narration_status_text("STOP", "", 0), "Google no devolvió audio reproducible");
}

}  // namespace
}  // namespace kavro::vertex::voice
