// Narration and dictation through the real command host (build/kavro-host), with the fake cloud
// service behind the host map, a temporary HOME holding the store and the credentials, and
// recordings made by espeak-ng and sox.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "common/base64.hpp"
#include "support/stored_store.hpp"
#include "common/digest.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "records/conversation.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/voice/dictation_wavs.hpp"

namespace kavro::vertex::voice {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::host_request;
using nlohmann::json;

// Handed to the host as its clock through options(), so receipts and activity records carry this
// exact time and can be compared whole.
constexpr std::uint64_t kNow = 1'760'000'000'000;
// Shared by both stop tests: a cancelled voice segment and a cancelled dictation end with the same
// sentence.
constexpr std::string_view kStopped = "Generación detenida; el proveedor puede contabilizar el uso ya procesado.";

json speak(std::string id, std::string chat, std::uint64_t index, std::uint64_t offset, std::string channel) {
  return host_request(std::move(id), "vertex_speak",
                      {{"id", std::move(chat)}, {"index", index}, {"offset", offset}, {"onEvent", {{"$channel", std::move(channel)}}},
                       {"locale", "es"}});
}

json dictate(std::string id, std::string chat, std::string audio) {
  return host_request(std::move(id), "vertex_dictate", {{"id", std::move(chat)}, {"audio", std::move(audio)}, {"locale", "es"}});
}

// Without a receipt the "dictation" key is still sent, as null, which marks a typed message.
json send(std::string id, std::string chat, std::string message, std::optional<std::string> receipt, std::string channel = "ev") {
  return host_request(std::move(id), "vertex_send",
                      {{"id", std::move(chat)}, {"message", std::move(message)}, {"onEvent", {{"$channel", std::move(channel)}}},
                       {"dictation", receipt ? json(*receipt) : json()}, {"locale", "es"}});
}

// The text spoken by a recorded speech request.
std::string spoken_text(const peers::ReceivedRequest& request) {
  return json::parse(request.body)["contents"][0]["parts"][0]["text"].get<std::string>();
}

// Each test writes a store, queues the cloud's answers and then starts a HostSession with
// options(). Requests go in as lines and come back as answers with an "id" or as channel messages.
// The activity records are read from the store file after finish(), when the host has ended and no
// longer writes to it.
class VoiceHostTest : public ::testing::Test {
 protected:
  // The fake is built with the principal of the configured identity, and the credentials file goes
  // into the temporary home, where options() points the host.
  VoiceHostTest() : fake_(configured_identity().principal) {
    kavro::testing::write_file(home_.path() / "adc.json",
                               R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  }

  std::filesystem::path store_file() const { return home_.path() / ".kavro" / "private-r8" / "gateway-r7.json"; }

  // A store whose user accepted the connection (or not), with one chat per entry of `chats`:
  // its id and its messages.
  void write_store(const std::vector<std::pair<std::string, std::vector<json>>>& chats, bool consent = true) const {
    Data data = default_data(configured_identity());
    data.consent = consent;
    for (const auto& [id, messages] : chats) {
      records::Conversation chat;
      chat.id = id;
      chat.name = "Chat";
      chat.model = "gemini-3.7-flash";
      chat.thinking = "LOW";
      // Messages are taken as raw JSON, so a test can store roles and fields that the user and
      // assistant helpers do not produce.
      for (const json& message : messages) chat.messages.emplace_back(message);
      data.conversations.push_back(std::move(chat));
    }
    // The home starts out empty, so the folders have to exist before the file is written.
    std::filesystem::create_directories(store_file().parent_path());
    kavro::testing::write_file(store_file(), store_to_json_text(data).value());
  }

  HostOptions options() const {
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(90000)};
    // The seams variable sends the host's cloud traffic to the fake and fixes its clock; both
    // values travel as one JSON text.
    out.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", fake_.host_map_entries()}, {"now_ms", kNow}}.dump();
    out.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
    return out;
  }

  // The store's activity records of `event`.
  std::vector<json> activity(std::string_view event) const {
    // Keeps the file's order, so tests can rely on the first record belonging to the earlier call.
    // A record without an "event" is skipped instead of throwing.
    std::vector<json> found;
    const json store = json::parse(kavro::testing::read_store_file(store_file()));
    for (const json& record : store["activity"]) {
      if (record.value("event", "") == event) found.push_back(record);
    }
    return found;
  }

  // Command answers have no "channel" and are left out; messages keep the order in which they
  // arrived.
  static std::vector<json> channel(const HostSession& host, const std::string& name) {
    std::vector<json> messages;
    for (const json& line : host.lines()) {
      if (line.value("channel", "") == name) messages.push_back(line["message"]);
    }
    return messages;
  }

  kavro::testing::TempDir home_;
  peers::CloudFake fake_;
};

json user(std::string text) { return json{{"content", std::move(text)}, {"role", "user"}, {"status", "COMPLETE"}}; }
// Has no "status", unlike a user message, and is read aloud all the same.
json assistant(std::string text) { return json{{"content", std::move(text)}, {"role", "assistant"}}; }

// About 900 characters of Markdown: a heading, then numbered sentences.
std::string long_reply() {
  // The heading takes 11 characters, sentences 1 to 9 take 32 each and 10 to 30 take 33, so the
  // text is 11 + 288 + 693 = 992 long. That is more than one window of 640 and less than two.
  std::string text = "## Informe\n";
  for (int i = 1; i <= 30; ++i) text += "La frase numero " + std::to_string(i) + " termina aqui. ";
  return text;
}

TEST_F(VoiceHostTest, AStoredMessageIsReadSegmentBySegmentUntilDone) {
  const std::string reply = long_reply();
  write_store({{"c1", {user("Lee esto"), assistant(reply)}}});
  const std::string pcm = peers::pcm_samples(9'600);
  std::string stream;
  // Three audio parts of 3,200 bytes each, which become three audio events on the channel.
  for (std::size_t at = 0; at < pcm.size(); at += 3'200) stream += peers::sse_event(peers::model_chunk({peers::audio_part(pcm.substr(at, 3'200))}));
  stream += peers::sse_event(peers::model_chunk({}, "STOP", 30)) + "data: [DONE]\n\n";
  std::vector<std::string> pieces;
  // A part of 3,200 bytes is 4,268 characters in Base64, so chunks of 1,000 bytes spread each one
  // over several reads.
  for (std::size_t at = 0; at < stream.size(); at += 1'000) pieces.push_back(stream.substr(at, 1'000));
  // Queued once, for the first segment; the second gets the fake's default answer, so its byte
  // count is not checked.
  fake_.peer().enqueue("speech", peers::sse_stream(pieces));

  HostSession host(options());
  std::vector<json> chunks;
  std::uint64_t offset = 0;
  // Reads as a player does, feeding each next_offset into the next call. Five calls are a ceiling
  // that keeps a wrong offset from looping without end. Each call has its own id and channel, so
  // their events can be told apart.
  for (int call = 0; call < 5; ++call) {
    const json answer = host.call(speak("s" + std::to_string(call), "c1", 1, offset, "ch" + std::to_string(call)));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    chunks.push_back(answer["ok"]);
    offset = answer["ok"]["next_offset"].get<std::uint64_t>();
    if (answer["ok"]["done"] == true) break;
  }
  // Past the end: answered at once, nothing sent, nothing recorded.
  const json after = host.call(speak("end", "c1", 1, offset, "end"));
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(after["ok"], (json{{"bytes", 0}, {"done", true}, {"next_offset", offset}, {"status", "NO_MORE_TEXT"}}));
  EXPECT_TRUE(channel(host, "end").empty());

  // Sentence 19 ends at character 628 and sentence 20 at 661, beyond the window of 640. The first
  // cut is therefore 628, and the remaining 364 characters fit the second segment.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(offset, reply.size());  // ASCII: characters are bytes
  const std::uint64_t first_end = chunks[0]["next_offset"];
  EXPECT_EQ(chunks[0]["done"], false);
  EXPECT_LE(first_end, 640u);
  EXPECT_EQ(reply[first_end - 1], '.');  // cut after a sentence
  EXPECT_EQ(chunks[0]["bytes"], 9'600);
  EXPECT_EQ(chunks[0]["audio_sha256"], common::sha256_hex(pcm));
  // The hash is taken over the Markdown as stored, heading marks included, not over the text that
  // was spoken.
  EXPECT_EQ(chunks[0]["source_sha256"], common::sha256_hex(reply.substr(0, first_end)));
  EXPECT_EQ(chunks[1]["status"], "GENERATED_STREAMED_AUDIO");

  const std::vector<json> first = channel(host, "ch0");
  // One "segment_ready" comes before the three audio events, which is why the sequence below is i
  // - 1.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], (json{{"stage", "segment_ready"}}));
  for (std::size_t i = 1; i < first.size(); ++i) {
    EXPECT_EQ(first[i]["stage"], "audio");
    EXPECT_EQ(first[i]["sequence"], i - 1);
    EXPECT_EQ(first[i]["sample_rate"], 24'000);
  }
  EXPECT_EQ(channel(host, "ch1").at(1)["sequence"], 0);  // each call counts from 0

  // The heading was spoken as a sentence, without its marks.
  const auto requests = fake_.peer().received("speech");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(spoken_text(requests[0]).starts_with("Informe.\nLa frase numero 1 termina aqui.")) << spoken_text(requests[0]);

  const std::vector<json> records = activity("speech");
  ASSERT_EQ(records.size(), 2u);
  // The whole answer is kept under "metadata", while the "observed" fields hold what the stream
  // itself delivered. The call past the end left no record, hence two in all.
  EXPECT_EQ(records[0], (json{{"audio_persisted", false},
                              {"conversation", "c1"},
                              {"event", "speech"},
                              {"message_index", 1},
                              {"metadata", chunks[0]},
                              {"model", "gemini-3.8-flash-lite-tts"},
                              {"observed_audio_bytes", 9'600},
                              {"observed_finish", "STOP"},
                              {"observed_usage", {{"totalTokenCount", 30}}},
                              {"offset", 0},
                              {"source_sha256", chunks[0]["source_sha256"]},
                              {"status", "STREAMED"},
                              {"time", kNow},
                              {"voice", "Kore"}}));
  EXPECT_EQ(records[1]["offset"], first_end);
}

// The rows refer to these messages by position, from 0: the first user message, a reply with code
// in it, an empty reply, one with a token, a system message and one of pure code.
TEST_F(VoiceHostTest, RefusedCallsSendAndRecordNothing) {
  write_store({{"c1", {user("Hola"), assistant("Mira ```\nx = 1\n```"), assistant(""), assistant("Usa ghp_0123456789abcdef para entrar."),
                       json{{"content", "Instrucciones"}, {"role", "system"}}, assistant("```\nsolo código\n```")}}});
  HostSession host(options());
  struct Row {
    json request;
    json expected;
  };
  // An unknown chat, an unknown index and a system message share one sentence. The code reply is
  // 19 characters long (3 + 1 + 11 + 1 + 3) though "ó" takes two bytes, so the offset counts
  // characters. It is an "ok" and not an error, so a reader can move on. The last row lacks a
  // required key and is refused by name.
  const std::vector<Row> rows{
      {speak("unknown index", "c1", 9, 0, "a"), json{{"error", "Mensaje inexistente o sin dictado autorizado"}}},
      {speak("unknown chat", "c9", 1, 0, "a"), json{{"error", "Mensaje inexistente o sin dictado autorizado"}}},
      {speak("other role", "c1", 4, 0, "a"), json{{"error", "Mensaje inexistente o sin dictado autorizado"}}},
      {speak("empty", "c1", 2, 0, "a"), json{{"error", "Fragmento de voz fuera de límites"}}},
      {speak("past the end", "c1", 0, 9, "a"), json{{"error", "Fragmento de voz fuera de límites"}}},
      {speak("secret", "c1", 3, 0, "a"), json{{"error", "Texto sensible no enviado a voz"}}},
      {speak("only code", "c1", 5, 0, "a"),
       json{{"ok", {{"bytes", 0}, {"done", true}, {"next_offset", 19}, {"status", "NOTHING_TO_READ"}}}}},
      {host_request("no index", "vertex_speak", {{"id", "c1"}, {"offset", 0}, {"onEvent", {{"$channel", "a"}}}}),
       json{{"error", "command vertex_speak missing required key index"}}},
  };
  for (const Row& row : rows) {
    json answer = host.call(row.request);
    // The id echoes the request; without it the rest can be compared whole, so an extra key would
    // show.
    answer.erase("id");
    EXPECT_EQ(answer, row.expected) << row.request.dump();
  }
  EXPECT_EQ(host.finish(), 0);
  // All the rows use channel "a", so this also rules out a "segment_ready" for a call that is then
  // refused.
  EXPECT_TRUE(channel(host, "a").empty());
  EXPECT_EQ(fake_.peer().count("speech"), 0u);
  EXPECT_TRUE(activity("speech").empty());

  // Without the connection accepted nothing is read aloud.
  write_store({{"c1", {user("Hola")}}}, false);
  HostSession refused(options());
  EXPECT_EQ(refused.call(speak("s", "c1", 0, 0, "a"))["error"], "Conecta Google antes de usar la voz natural");
  EXPECT_EQ(refused.finish(), 0);
  EXPECT_EQ(fake_.peer().count("speech"), 0u);
}

TEST_F(VoiceHostTest, OneVoiceSoundsAtATimeAndACancelStopsItsSegment) {
  write_store({{"c1", {user("Hola"), assistant("Primera respuesta.")}}, {"c2", {user("Hola"), assistant("Segunda respuesta.")}}});
  // The first segment's answer sends one piece of audio and then holds the rest back.
  peers::ScriptedAnswer slow = peers::sse_stream({peers::sse_event(peers::model_chunk({peers::audio_part(peers::pcm_samples(480))}))});
  // Ten minutes pass before STOP, so the first voice is still sounding during the calls below and
  // can end early through the cancel.
  slow.body.push_back(peers::BodyStep{peers::sse_event(peers::model_chunk({}, "STOP")), std::chrono::minutes(10)});
  fake_.peer().enqueue("speech", std::move(slow));

  HostSession host(options());
  // Sent without waiting for the answer, which comes after the cancel; call would block here.
  host.send(speak("first", "c1", 1, 0, "one"));
  // Audio on the channel proves that the first voice holds its place before the second one asks
  // for it. Without this wait the two could arrive in either order.
  host.wait_line([](const json& line) { return line.value("channel", "") == "one" && line["message"]["stage"] == "audio"; });
  // The second request is for another chat, so the limit of one voice spans chats.
  EXPECT_EQ(host.call(speak("second", "c2", 1, 0, "two"))["error"], "Espera a que termine o se detenga la voz anterior");
  // Another message's cancel leaves the voice alone; this one's stops it.
  EXPECT_EQ(host.call(host_request("other", "vertex_speech_cancel", {{"id", "c2"}, {"index", 1}}))["ok"], nullptr);
  EXPECT_EQ(host.call(host_request("cancel", "vertex_speech_cancel", {{"id", "c1"}, {"index", 1}}))["ok"], nullptr);
  // The stopped call gives its own answer, apart from the cancel's, so it is picked out by id.
  const json first = host.wait_line([](const json& line) { return line.value("id", "") == "first"; });
  EXPECT_EQ(first["error"], kStopped);
  // The voice is free again.
  const json again = host.call(speak("again", "c2", 1, 0, "three"));
  EXPECT_EQ(again["ok"]["done"], true) << again.dump();
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(channel(host, "two").empty());

  const std::vector<json> records = activity("speech");
  // Two records for three speak calls: the one refused because a voice was sounding leaves none.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["conversation"], "c1");
  EXPECT_EQ(records[0]["status"], "NOT_COMPLETED");
  // A stopped segment has no result to store, yet the 480 bytes already played are recorded.
  EXPECT_EQ(records[0]["metadata"], nullptr);
  EXPECT_EQ(records[0]["observed_audio_bytes"], 480);
  EXPECT_EQ(records[1]["conversation"], "c2");
  EXPECT_EQ(records[1]["status"], "STREAMED");
}

TEST_F(VoiceHostTest, ADictatedMessageIsSentOnceAndItsReplyIsReadWhileItStreams) {
  write_store({{"c1", {}}});
  // The recording is real synthesized speech; the fake does not listen to it, and the transcript
  // comes from the queued answers below.
  const std::string wav = testing::speech_wav(home_.path(), "Resume el acta de la reunión");
  const std::string audio = common::base64_encode(wav);
  const std::string transcript = "Resume el acta de la reunión.";
  // The first model's reply reads as a heading, not as what was said: the second model is asked.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Transcribe literalmente"),
                                peers::model_stream({peers::model_chunk({peers::text_part("# Acta")}, "STOP", 11)}));
  // The space and line feed around the transcript have to be trimmed, since the answer is compared
  // with the bare sentence.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Transcribe literalmente"),
                                peers::model_stream({peers::model_chunk({peers::text_part(" " + transcript + "\n")}, "STOP", 22)}));
  // The reply to the dictated message gives its first sentence, and the rest only once the
  // first sentence was sent to the speech model.
  peers::ScriptedAnswer turn = peers::model_stream({peers::model_chunk({peers::text_part("Primera frase del acta. ")})});
  turn.body.push_back(peers::BodyStep{peers::sse_event(peers::model_chunk({peers::text_part("Segunda frase.")}, "STOP", 40)),
                                      std::chrono::milliseconds(0), false, "speech"});
  // The pattern stops before the accented letter, so it matches however the request encodes it.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Resume el acta de la reuni"), std::move(turn));

  HostSession host(options());
  const json dictated = host.call(dictate("d", "c1", audio));
  ASSERT_TRUE(dictated.contains("ok")) << dictated.dump();
  // The receipt is built from the host's clock and the first 16 hex digits of the recording's
  // hash, so the fixed clock makes it predictable.
  const std::string receipt = "dictation-" + std::to_string(kNow) + "-" + common::sha256_hex(wav).substr(0, 16);
  // Usage is that of the accepted transcription, 22; the 11 tokens of the rejected reply are not
  // added.
  EXPECT_EQ(dictated["ok"], (json{{"audio_persisted", false}, {"receipt", receipt}, {"text", transcript},
                                  {"usage", {{"totalTokenCount", 22}}}}));

  const auto asked = fake_.peer().received("generate");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(peers::model_of(asked[0]), "gemini-3.5-flash-lite");
  EXPECT_EQ(peers::model_of(asked[1]), "gemini-3.7-flash");
  const json body = json::parse(asked[0].body);
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "MINIMAL");
  EXPECT_EQ(json::parse(asked[1].body)["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
  // The recording goes out in the same Base64 as it came in, as a second part after the written
  // request.
  EXPECT_EQ(body["contents"], (json::array({json{{"parts", {{{"text", "Transcribe literalmente este audio."}},
                                                            {{"inlineData", {{"data", audio}, {"mimeType", "audio/wav"}}}}}},
                                                 {"role", "user"}}})));
  const std::string instruction = body["systemInstruction"]["parts"][0]["text"];
  // Pins the length of the instruction in bytes, so a change to its wording is likely to show
  // without the whole text being repeated here.
  EXPECT_EQ(instruction.size(), 361u);
  EXPECT_TRUE(instruction.starts_with("Eres un transcriptor de audio."));

  // The message goes with its receipt; its reply is announced, and read while it streams.
  host.send(send("send", "c1", transcript, receipt, "turn"));
  const json ready = host.wait_line([](const json& line) {
    return line.value("channel", "") == "turn" && line["message"].value("stage", "") == "voice_reply_ready";
  });
  const std::uint64_t index = ready["message"]["message_index"];
  // The chat was empty, so the dictated message is at 0 and its reply at 1.
  EXPECT_EQ(index, 1u);
  const json live = host.call(speak("live", "c1", index, 0, "l0"));
  ASSERT_TRUE(live.contains("ok")) << live.dump();
  EXPECT_EQ(live["ok"]["done"], false);
  // "Primera frase del acta. " is 24 characters with its last space, so the next segment starts at
  // the "S" of "Segunda".
  EXPECT_EQ(live["ok"]["next_offset"], 24);
  // The send is answered when the turn is over. Waiting for it means that the rest is read from a
  // finished reply, which lets done be true.
  const json sent = host.wait_line([](const json& line) { return line.value("id", "") == "send"; });
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  const json rest = host.call(speak("rest", "c1", index, 24, "l1"));
  ASSERT_TRUE(rest.contains("ok")) << rest.dump();
  EXPECT_EQ(rest["ok"]["done"], true);
  // The receipt served once.
  EXPECT_EQ(host.call(send("again", "c1", transcript, receipt))["error"], "El dictado no pertenece a este mensaje");
  EXPECT_EQ(host.finish(), 0);

  const auto spoken = fake_.peer().received("speech");
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_EQ(spoken_text(spoken[0]), "Primera frase del acta.\n");
  EXPECT_EQ(spoken_text(spoken[1]), "Segunda frase.\n");

  const std::vector<json> records = activity("dictation");
  // One record for the dictation, although two models were asked.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (json{{"at", kNow},
                              {"audio_persisted", false},
                              {"audio_sha256", common::sha256_hex(wav)},
                              {"bytes", wav.size()},
                              {"conversation", "c1"},
                              {"event", "dictation"},
                              {"status", "TRANSCRIBED"},
                              {"unobserved_usage", "NOT_ESTIMATED"},
                              {"usage", {{"totalTokenCount", 22}}}}));
  EXPECT_EQ(activity("speech").size(), 2u);
  // Nothing of the recording is kept.
  EXPECT_EQ(kavro::testing::read_store_file(store_file()).find(audio.substr(100, 200)), std::string::npos);
}

TEST_F(VoiceHostTest, BadRecordingsAndBusyDictationsAreRefusedAndACancelStopsOne) {
  write_store({{"c1", {}}, {"c2", {}}});
  // 16,000 samples at 16 kHz: one second of sound, well within the limit.
  const std::string good = common::base64_encode(testing::tone_wav(home_.path(), 16'000));
  struct Row {
    const char* name;
    std::string chat;
    std::string audio;
    std::string error;
  };
  // Dropping a character leaves a length that is no multiple of four, so the Base64 is bad.
  // 960,001 samples are 60 × 16,000 plus one, the smallest excess over sixty seconds. 2,600,004
  // letters "A" are well-formed Base64, since the number divides by four, and are refused for
  // their length with a sentence of their own.
  const std::vector<Row> rows{
      {"unknown chat", "c9", good, "Conecta Google y abre un chat antes de dictar"},
      {"bad Base64", "c1", good.substr(1), "Audio inválido"},
      {"stereo", "c1", common::base64_encode(testing::tone_wav(home_.path(), 16'000, 16'000, 2)),
       "Dictado WAV mono de 16 kHz inválido o superior a 60 segundos"},
      {"44.1 kHz", "c1", common::base64_encode(testing::tone_wav(home_.path(), 44'100, 44'100, 1)),
       "Dictado WAV mono de 16 kHz inválido o superior a 60 segundos"},
      {"over sixty seconds", "c1", common::base64_encode(testing::tone_wav(home_.path(), 960'001)),
       "Dictado WAV mono de 16 kHz inválido o superior a 60 segundos"},
      {"too much text", "c1", std::string(2'600'004, 'A'), "Dictado superior a 60 segundos"},
  };
  // The transcription of the first dictation is held back until it is stopped.
  peers::ScriptedAnswer held = peers::model_stream({peers::model_chunk({peers::text_part("Hola")}, "STOP", 1)});
  // The delay is on the head of the answer, so the dictation waits with its request already sent
  // and nothing received.
  held.head_delay = std::chrono::minutes(10);
  fake_.peer().enqueue_matching("generate", peers::body_contains("Transcribe literalmente"), std::move(held));

  HostSession host(options());
  for (const Row& row : rows) EXPECT_EQ(host.call(dictate(row.name, row.chat, row.audio))["error"], row.error) << row.name;
  host.send(dictate("running", "c1", good));
  // Waits until the transcription request reached the fake (at most a minute).
  for (int polls = 0; polls < 6'000 && fake_.peer().count("generate") == 0; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exactly one request also shows that the rows above sent nothing to the model.
  ASSERT_EQ(fake_.peer().count("generate"), 1u);
  EXPECT_EQ(host.call(dictate("second", "c2", good))["error"], "Otro dictado está en curso");
  // A bad recording is reported as such, not as the busy dictation.
  EXPECT_EQ(host.call(dictate("bad while busy", "c2", "no es audio"))["error"], "Audio inválido");
  // A typed message has to wait as well, even in another chat than the one that is dictating.
  EXPECT_EQ(host.call(send("typed", "c2", "Hola", std::nullopt))["error"], "Espera a que termine el dictado");
  // Names "c2" while the dictation runs in "c1", and still stops it. vertex_speech_cancel differs:
  // it takes a message index along with the chat.
  EXPECT_EQ(host.call(host_request("cancel", "vertex_cancel", {{"id", "c2"}}))["ok"], nullptr);
  const json stopped = host.wait_line([](const json& line) { return line.value("id", "") == "running"; });
  EXPECT_EQ(stopped["error"], kStopped);
  EXPECT_EQ(host.finish(), 0);

  const std::vector<json> records = activity("dictation");
  // The bad and the busy dictations leave no record; the stopped one does, with null usage because
  // no answer reported any.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["status"], "NOT_COMPLETED");
  EXPECT_EQ(records[0]["usage"], nullptr);
  EXPECT_EQ(records[0]["conversation"], "c1");
}

}  // namespace
}  // namespace kavro::vertex::voice
