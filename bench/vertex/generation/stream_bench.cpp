// Reading streamed generate answers from the loopback fake: 20 MB per run as five answers of
// just under 4 MiB each (one answer may hold at most 4 MiB), through the HTTP client and the
// server-sent-event reader with every text part sent to a sink, against reading the same bytes
// from a plain socket without parsing them (the limit), and through the HTTP client alone. The
// reader's result and messages are checked once against the reading as it was first written
// (each event's whole value) before anything is timed. Also: how long a stop takes to be seen
// while the service does not answer.
//
// Where the time went (perf, 148 ms against the socket's 23 ms): two thirds of the reading
// thread in the event reader, which built each event's whole value with the records' reader (a
// third of that allocating and freeing nlohmann-json nodes) only to look at a few members and
// drop it, built a new {"text": ...} value for every message to the sink, checked every line as
// UTF-8 before reading it, and copied each piece of the body onto the end of its waiting buffer;
// and the HTTP client received 16 KiB per read from the socket, four times the wake-ups of the
// floor's reads. Now each event is read with the records' pull reader keeping only the members
// the reader uses (the parts and the metadata kept whole are the only values built), one sink
// message is reused, a data line's UTF-8 is checked by its reading, lines are read where they
// stand in the piece, the records' reader passes plain string bytes eight at a time, and the
// client receives up to 256 KiB per read; a call takes the connection the one before it left
// open. The answer's parts, once one nlohmann-json object each (a quarter of the samples, half
// the reading thread's processor time), are now the text of their list, each part's own text when
// it is canonical, and a plain text part is taken from the scan without a second reading; the
// client resumes a paused transfer once its held pieces are all taken. What is left above the
// floor: the reading of each event's 300 bytes (three fifths of the reading thread, a third of
// that the texts' UTF-8 checks), libcurl's transfer steps (a fifth) and the appends of each text
// to the content and the parts' list.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "records/json_value.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/stream_call.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/raw_peer.hpp"
#include "support/paired_runs.hpp"
#include "support/raw_socket.hpp"

namespace {

using namespace kavro;
using nlohmann::json;

constexpr int kAnswersPerRun = 5;
constexpr std::size_t kPiece = 16 * 1024;
constexpr char kTarget[] = "/v1/projects/p/locations/global/publishers/google/models/m:streamGenerateContent?alt=sse";

// One answer of just under 4 MiB: text events of about 300 bytes, then the finish event.
const std::vector<std::string>& answer_pieces() {
  static const std::vector<std::string> pieces = [] {
    const std::string finish = peers::sse_event(peers::text_event({"."}, "STOP"));
    std::string body;
    for (int i = 0;; ++i) {
      const std::string event = peers::sse_event(peers::text_event(
          {"Parte " + std::to_string(i) + " de la respuesta: el análisis muestra que la demanda creció un 12 % "
           "en el último trimestre, con diferencias por región y canal; conviene revisar los supuestos. "}));
      if (body.size() + event.size() + finish.size() > vertex::kStreamBodyLimit) break;
      body += event;
    }
    body += finish;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < body.size(); at += kPiece) out.push_back(body.substr(at, kPiece));
    return out;
  }();
  return pieces;
}

std::size_t answer_bytes() {
  std::size_t total = 0;
  for (const auto& piece : answer_pieces()) total += piece.size();
  return total;
}

class Fake {
 public:
  Fake() {
    answer_pieces();  // built once here, never inside a timed run
    peer_.route("generate", "POST", "/v1/.*", [](const peers::ReceivedRequest&) { return peers::sse_stream(answer_pieces()); });
    peer_.start();
  }
  int port() const { return peer_.port(); }
  std::string base() const { return peer_.base_url(); }

 private:
  peers::ScriptedPeer peer_;
};

common::http::Request generate_request(const Fake& fake) {
  common::http::Request request;
  request.method = "POST";
  request.url = fake.base() + kTarget;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = "{}";
  return request;
}

// The reading as it was first written, each event's whole value built and looked into: the
// reference the reader must match (its result and every message to the sink) before it is timed.
struct TreeReading {
  std::vector<json> messages;
  json result;
};

TreeReading tree_reading(std::string_view body) {
  TreeReading out;
  std::string text;
  std::int32_t text_parts = 0;
  std::string model_version;
  std::string finish_reason;
  json usage;
  json calls = json::array();
  json grounding = json::array();
  json parts = json::array();
  for (std::size_t start = 0, end; (end = body.find('\n', start)) != std::string_view::npos; start = end + 1) {
    const std::string_view line = body.substr(start, end + 1 - start);
    if (!line.starts_with("data: ")) continue;
    auto event = kavro::records::json_value_from_text(line.substr(6));
    if (!event || !event->is_object()) std::abort();
    json* candidate = nullptr;
    if (auto found = event->find("candidates"); found != event->end() && found->is_array() && !found->empty()) {
      candidate = &(*found)[0];
    }
    if (candidate != nullptr && candidate->is_object()) {
      if (auto content = candidate->find("content"); content != candidate->end() && content->is_object()) {
        if (auto list = content->find("parts"); list != content->end() && list->is_array()) {
          for (json& part : *list) {
            if (part.is_object()) {
              const auto thought = part.find("thought");
              if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) continue;
              if (auto call = part.find("functionCall"); call != part.end()) calls.push_back(*call);
              if (auto piece = part.find("text"); piece != part.end() && piece->is_string()) {
                text += piece->get_ref<const std::string&>();
                ++text_parts;
                out.messages.push_back(json{{"text", *piece}});
              }
            }
            parts.push_back(std::move(part));
          }
        }
      }
      if (auto found = candidate->find("groundingMetadata"); found != candidate->end() && !found->is_null()) {
        grounding.push_back(*found);
      }
      if (auto found = candidate->find("finishReason"); found != candidate->end() && found->is_string()) {
        finish_reason = found->get<std::string>();
      }
    }
    if (auto found = event->find("usageMetadata"); found != event->end() && !found->is_null()) usage = *found;
    if (auto found = event->find("modelVersion"); found != event->end() && found->is_string()) {
      model_version = found->get<std::string>();
    }
  }
  out.result = json{{"calls", calls},         {"chunks", text_parts},    {"content", text},
                    {"finish_reason", finish_reason}, {"grounding", grounding}, {"model", "m"},
                    {"model_version", model_version}, {"parts", parts},  {"role", "assistant"},
                    {"thinking", "LOW"},      {"usage", usage},          {"verification", "GENERATED_UNVERIFIED"}};
  return out;
}

// One answer read through the client and the reader gives the tree's result and messages, byte
// for byte; the run stops otherwise.
void check_against_tree(const Fake& fake, common::http::HttpClient& client) {
  std::string body;
  for (const auto& piece : answer_pieces()) body += piece;
  const TreeReading expected = tree_reading(body);
  std::vector<json> messages;
  auto exchange = client.start(generate_request(fake));
  auto result = vertex::whole_answer(vertex::read_generation_stream(
      exchange, "m", "LOW", nullptr, [&messages](const json& message) { messages.push_back(message); }));
  if (!result || result->dump() != expected.result.dump() || messages != expected.messages) {
    std::fprintf(stderr, "the streamed answer differs from the tree reading's\n");
    std::abort();
  }
}

void BM_StreamedAnswers(benchmark::State& state) {
  Fake fake;
  auto client = common::http::HttpClient::create({}).value();
  check_against_tree(fake, *client);
  std::size_t texts = 0;
  const vertex::GenerationSink sink = [&texts](const json&) { ++texts; };
  for (auto _ : state) {
    for (int i = 0; i < kAnswersPerRun; ++i) {
      auto exchange = client->start(generate_request(fake));
      std::atomic<bool> stop{false};
      auto result = vertex::read_generation_stream(exchange, "m", "LOW", &stop, sink);
      if (!result) state.SkipWithError(result.error().text.c_str());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnswersPerRun * answer_bytes()));
  state.counters["text_parts_per_answer"] =
      static_cast<double>(texts) / static_cast<double>(state.iterations() * kAnswersPerRun);
}

// The same answers through the HTTP client alone, their bytes taken and dropped: what the
// client costs above the plain socket.
void BM_HttpClientAlone(benchmark::State& state) {
  Fake fake;
  auto client = common::http::HttpClient::create({}).value();
  for (auto _ : state) {
    for (int i = 0; i < kAnswersPerRun; ++i) {
      auto exchange = client->start(generate_request(fake));
      if (exchange.wait_head().end != common::http::WaitEnd::ready) state.SkipWithError("no head");
      std::size_t received = 0;
      for (common::http::ChunkWait chunk; (chunk = exchange.next_chunk()).end == common::http::WaitEnd::ready;) {
        received += chunk.bytes.size();
      }
      if (received != answer_bytes()) state.SkipWithError("short answer");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnswersPerRun * answer_bytes()));
}
BENCHMARK(BM_HttpClientAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same answers read from a socket as raw bytes, without parsing anything.
void BM_RawSocketFloor(benchmark::State& state) {
  Fake fake;
  std::string request = "POST ";
  request += kTarget;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
             "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    for (int i = 0; i < kAnswersPerRun; ++i) {
      const auto received = bench::raw_socket_read(fake.port(), request, buffer);
      if (!received) state.SkipWithError("connect failed");
      else if (*received < answer_bytes()) state.SkipWithError("short answer");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnswersPerRun * answer_bytes()));
}

// Processor time of the calling thread, in seconds: what the reading itself costs, apart from
// the waits for the fake's thread that a loaded machine lengthens.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The streamed answers and the plain socket turn about, one pair of runs per iteration
// (bench::PairedRuns): the wall times of the pair of the median ratio and the spread of the
// ratios, and beside them the medians of the reading thread's processor time on both sides.
void BM_StreamedAnswersBesideSocket(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fake fake;
  auto client = common::http::HttpClient::create({}).value();
  check_against_tree(fake, *client);
  std::string request = "POST ";
  request += kTarget;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
             "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  std::vector<char> buffer(64 * 1024);
  const vertex::GenerationSink sink = [](const json&) {};
  struct Times {
    double wall = 0;
    double processor = 0;
  };
  auto timed = [](auto&& run) {
    const auto started = Clock::now();
    const double processor = thread_seconds();
    const bool ran = run();
    return std::pair{ran, Times{std::chrono::duration<double>(Clock::now() - started).count(), thread_seconds() - processor}};
  };
  auto streamed = [&] {
    for (int i = 0; i < kAnswersPerRun; ++i) {
      auto exchange = client->start(generate_request(fake));
      std::atomic<bool> stop{false};
      if (!vertex::read_generation_stream(exchange, "m", "LOW", &stop, sink)) return false;
    }
    return true;
  };
  auto socket = [&] {
    for (int i = 0; i < kAnswersPerRun; ++i) {
      const auto received = bench::raw_socket_read(fake.port(), request, buffer);
      if (!received || *received < answer_bytes()) return false;
    }
    return true;
  };
  bench::PairedRuns pairs;
  std::vector<double> ours_processor;
  std::vector<double> socket_processor;
  for (auto _ : state) {
    const bool socket_first = pairs.floor_first();
    std::pair<bool, Times> theirs{true, {}};
    if (socket_first) theirs = timed(socket);
    const auto ours = timed(streamed);
    if (!socket_first) theirs = timed(socket);
    if (!ours.first || !theirs.first) {
      state.SkipWithError(!ours.first ? "a streamed answer failed" : "the socket read failed or fell short");
      return;
    }
    pairs.add(ours.second.wall, theirs.second.wall);
    ours_processor.push_back(ours.second.processor);
    socket_processor.push_back(theirs.second.processor);
    state.SetIterationTime(ours.second.wall);
  }
  pairs.report(state, "kavro", "socket");
  auto median_ms = [](std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0.0 : values[values.size() / 2] * 1000;
  };
  state.counters["kavro_cpu_ms"] = median_ms(ours_processor);
  state.counters["socket_cpu_ms"] = median_ms(socket_processor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnswersPerRun * answer_bytes()));
}
// Nine pairs: an odd count, so that one pair is the median.
BENCHMARK(BM_StreamedAnswersBesideSocket)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// From the moment the stop flag is set to the moment the waiting call returns its stop text.
void BM_StopSeenWhileWaiting(benchmark::State& state) {
  peers::RawPeer silent(peers::RawPeer::Mode::never_answer);
  auto client = common::http::HttpClient::create({}).value();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    common::http::Request request;
    request.method = "POST";
    request.url = silent.base_url() + kTarget;
    request.body = "{}";
    auto exchange = client->start(std::move(request));
    std::chrono::steady_clock::time_point set_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(37));
      set_at = std::chrono::steady_clock::now();
      stop = true;
    });
    auto result = vertex::read_generation_stream(exchange, "m", "LOW", &stop, {});
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    if (result || result.error().text != vertex::kStoppedWhileWaiting) state.SkipWithError("not stopped");
    state.SetIterationTime(std::chrono::duration<double>(returned - set_at).count());
  }
}

BENCHMARK(BM_StreamedAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopSeenWhileWaiting)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
