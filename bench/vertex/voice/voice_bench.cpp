// Speech through the command host against the fake cloud service on loopback: the first audio of
// a read-aloud segment, from the call to its first audio event, beside the fake's own first byte
// to a plain request; and the dictation of a 60-second recording, beside decoding and hashing its
// Base64 alone (and beside the same line refused at once, which shows what the host's reading of a
// 2.56 MB line costs).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/base64.hpp"
#include "common/child_process.hpp"
#include "common/digest.hpp"
#include "common/http/http_client.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "records/conversation.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One command host over a store whose chat "c1" holds an answer to read aloud, with the fake
// cloud service behind the host map.
struct VoiceHost {
  kavro::testing::TempDir home;
  kavro::peers::CloudFake fake{kavro::vertex::configured_identity().principal};
  std::unique_ptr<kavro::testing::HostSession> host;
  int next_id = 0;

  VoiceHost() {
    kavro::vertex::Data data = kavro::vertex::default_data(kavro::vertex::configured_identity());
    data.consent = true;
    kavro::records::Conversation chat;
    chat.id = "c1";
    chat.messages.emplace_back(json{{"content", "Hola"}, {"role", "user"}});
    chat.messages.emplace_back(json{{"content", "El informe está listo y resume las ventas del trimestre."}, {"role", "assistant"}});
    data.conversations.push_back(chat);
    fs::create_directories(home.path() / ".kavro/private-r8");
    std::ofstream(home.path() / ".kavro/private-r8/gateway-r7.json", std::ios::binary)
        << kavro::vertex::store_to_json_text(data).value();
    std::ofstream(home.path() / "adc.json", std::ios::binary)
        << R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})";
    kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(600000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", fake.host_map_entries()}}.dump();
    options.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home.path() / "adc.json").string();
    host = std::make_unique<kavro::testing::HostSession>(options);
  }
  ~VoiceHost() { host->finish(); }
  std::string id() { return std::to_string(next_id++); }
};

void BM_FirstAudioOfASegment(benchmark::State& state) {
  VoiceHost voice;
  double total = 0;
  for (auto _ : state) {
    const std::string id = voice.id();
    const std::size_t from = voice.host->lines().size();
    const auto start = Clock::now();
    voice.host->send(json{{"id", id},
                          {"cmd", "vertex_speak"},
                          {"args", {{"id", "c1"}, {"index", 1}, {"offset", 0}, {"onEvent", {{"$channel", "ch" + id}}}}}});
    voice.host->wait_line([&](const json& line) { return line.value("channel", "") == "ch" + id && line["message"]["stage"] == "audio"; },
                          from);
    const double first_audio = ms_since(start);
    const json answer = voice.host->wait_line([&](const json& line) { return line.value("id", "") == id; }, from);
    if (!answer.contains("ok")) {
      state.SkipWithError(answer.dump().substr(0, 200).c_str());
      return;
    }
    state.SetIterationTime(first_audio / 1000);
    total += first_audio;
  }
  state.counters["first_audio_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstAudioOfASegment)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The floor: the fake's first byte of the same answer to a plain request from this process.
void BM_FakeFirstByte(benchmark::State& state) {
  kavro::peers::CloudFake fake{kavro::vertex::configured_identity().principal};
  kavro::common::http::ClientOptions options;
  options.proxy = kavro::common::http::ProxyPolicy::none;
  auto client = kavro::common::http::HttpClient::create(options);
  const std::string url = fake.base_url() + "/v1/projects/p/locations/global/publishers/google/models/"
                                            "gemini-3.8-flash-lite-tts:streamGenerateContent?alt=sse";
  for (auto _ : state) {
    const auto start = Clock::now();
    kavro::common::http::Request request;
    request.method = "POST";
    request.url = url;
    request.body = "{}";
    auto exchange = (*client)->start(std::move(request));
    if (exchange.wait_head().end != kavro::common::http::WaitEnd::ready || exchange.next_chunk().end != kavro::common::http::WaitEnd::ready) {
      state.SkipWithError("the fake did not answer");
      return;
    }
    state.SetIterationTime(ms_since(start) / 1000);
  }
}
BENCHMARK(BM_FakeFirstByte)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// 60 seconds of a tone at 16 kHz mono 16-bit: the longest recording accepted, 1,920,044 bytes.
std::string sixty_second_wav(const fs::path& folder) {
  kavro::common::ChildSpec spec;
  spec.program = "/usr/bin/sox";
  spec.args = {"-r", "16000", "-c", "1", "-n", "-b", "16", "-e", "signed-integer", (folder / "sesenta.wav").string(),
               "synth", "960000s", "sine", "440", "vol", "0.5"};
  spec.stdout_spec = {kavro::common::OutputMode::Discard, 0};
  spec.time_limit = std::chrono::minutes(1);
  if (auto made = kavro::common::run_child(spec); !made || made->exit_code != 0) return {};
  std::ifstream file(folder / "sesenta.wav", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void BM_DictateSixtySeconds(benchmark::State& state) {
  VoiceHost voice;
  const std::string audio = kavro::common::base64_encode(sixty_second_wav(voice.home.path()));
  for (auto _ : state) {
    const json answer = voice.host->call(
        json{{"id", voice.id()}, {"cmd", "vertex_dictate"}, {"args", {{"id", "c1"}, {"audio", audio}}}});
    if (!answer.contains("ok")) {
      state.SkipWithError(answer.dump().substr(0, 200).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.size()));
}
BENCHMARK(BM_DictateSixtySeconds)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same line refused at once (a chat that does not exist): what carrying and reading the
// 2.56 MB line through the host costs, without the dictation's own work.
void BM_RefusedDictationOfTheSameLine(benchmark::State& state) {
  VoiceHost voice;
  const std::string audio = kavro::common::base64_encode(sixty_second_wav(voice.home.path()));
  for (auto _ : state) {
    const json answer = voice.host->call(
        json{{"id", voice.id()}, {"cmd", "vertex_dictate"}, {"args", {{"id", "nadie"}, {"audio", audio}}}});
    if (!answer.contains("error")) {
      state.SkipWithError(answer.dump().substr(0, 200).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.size()));
}
BENCHMARK(BM_RefusedDictationOfTheSameLine)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same Base64 decoded and its bytes hashed, in this process.
void BM_DecodeAndHashSixtySeconds(benchmark::State& state) {
  kavro::testing::TempDir folder;
  const std::string audio = kavro::common::base64_encode(sixty_second_wav(folder.path()));
  for (auto _ : state) {
    auto wav = kavro::common::base64_decode_strict(audio);
    benchmark::DoNotOptimize(kavro::common::sha256_hex(*wav));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.size()));
}
BENCHMARK(BM_DecodeAndHashSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
