// The interface's drawing in the real program's window under Xvfb:
// - a chat of 2,000 messages with tables, formulas and code: from the page's start to the frame
//   that shows its latest messages drawn in full at the bottom of the list, and to the first second
//   without a long frame (idle); the floor is the same start with an empty store, the two started
//   turn about;
// - a streamed answer, sent a second after the page shows, that grows to about 200 KB while the
//   reveal types it at its 33 ms pace: frames drawn, frames dropped (from requestAnimationFrame
//   timings), the longest frame and the reveal's updates per second, in a new chat and at the end
//   of the 2,000-message chat; the floor is the idle page's own frames over the same time.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "host/host_client.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vertex/connection/configured_identity.hpp"
#include "peers/cloud_fake.hpp"
#include "support/paired_runs.hpp"
#include "e2e/long_chat.hpp"
#include "ui/long_chat_store.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;
using kavro::testing::long_chat_answer;
using kavro::bench::ui::kLatestShown;
using kavro::bench::ui::kWaitForPage;
using kavro::bench::ui::write_long_chat;
using kavro::bench::ui::write_store;

constexpr int kMessages = kavro::testing::kLongChatMessages;
// The streamed answer arrives from the fake cloud service as two halves of this size, the second
// one 3 s after the first.
constexpr std::size_t kHalfAnswerBytes = 100'000;
constexpr int kWindowMs = 5'500;

// Frames until one full second passes with no frame longer than 50 ms; the time that second began.
constexpr const char* kIdleAfter = R"(
  const idleSince = async () => {
    let quietFrom = performance.now();
    let last = quietFrom;
    for (;;) {
      const now = await frame();
      if (now - last > 50) quietFrom = now;
      last = now;
      if (now - quietFrom >= 1000) return quietFrom;
    }
  };
)";

// Milliseconds from the page's start until its chat is on screen, and until the page is idle.
struct StartTimes {
  double painted = 0, idle = 0;
};

// One start of the program on a fresh home, with the long chat or with an empty store; an error
// text when the window or its chat never came.
std::expected<StartTimes, std::string> start_once(const XvfbServer& x, bool long_chat) {
  TempDir home;
  if (long_chat) write_long_chat(home.path());
  AppProcess app(x.display(), home.path());
  if (!app.wait_ready(60s)) return std::unexpected("no window");
  const std::string shown = long_chat ? fmt::format(kLatestShown, kMessages - 1) : std::string("document.querySelector('.welcome') !== null");
  auto result = app.script(std::string(kWaitForPage) + kIdleAfter + "await until(() => " + shown + R"();
    const painted = await frame();
    const idle = await idleSince();
    return {painted, idle};
  )", 180s);
  if (!result || !result->contains("ok")) return std::unexpected(result ? result->dump() : "no answer");
  // The long chat as it stands once idle, kept to be looked at.
  if (long_chat) kavro::testing::save_screenshot(x.display(), kavro::testing::artifact_folder() / "chat-2000-messages.png");
  return StartTimes{(*result)["ok"]["painted"].get<double>(), (*result)["ok"]["idle"].get<double>()};
}

// The long chat's start and the empty one's, turn about in each iteration (on the same display):
// the two halves of a pair meet nearly the same load, where two benchmarks run a minute apart
// would not.
void BM_ChatOf2000MessagesBesideEmptyStart(benchmark::State& state) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  kavro::bench::PairedRuns pairs;
  double idle_total = 0;
  std::string failure;
  const auto pass = [&](bool long_chat) -> std::optional<double> {
    auto times = start_once(x, long_chat);
    if (!times) {
      failure = times.error();
      return std::nullopt;
    }
    if (long_chat) idle_total += times->idle;
    return times->painted / 1000.0;
  };
  for (auto _ : state) {
    const auto long_chat = pairs.time_pair([&] { return pass(true); }, [&] { return pass(false); });
    if (!long_chat) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(*long_chat);
  }
  pairs.report(state, "long_chat", "empty");
  state.counters["long_chat_idle_ms"] = idle_total / static_cast<double>(state.iterations());
}

// Half of the streamed answer: Markdown with tables, formulas and code, in pieces of about 200
// bytes, as the turn's channel delivers them.
// The first position at or after `at` that begins a UTF-8 character.
std::size_t character_start(const std::string& text, std::size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

std::vector<std::string> answer_half(int first) {
  std::string text;
  for (int n = first; text.size() < kHalfAnswerBytes; ++n) text += long_chat_answer(n) + "\n";
  text.resize(character_start(text, kHalfAnswerBytes));
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = character_start(text, std::min(text.size(), at + 200));
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// The model's stream: the first half at once, the second 3 s later, and the end of the answer
// only after the measured time, so that the whole window is spent streaming.
kavro::peers::ScriptedAnswer streamed_answer() {
  using namespace kavro::peers;
  std::vector<json> events;
  std::size_t second_half = 0;
  for (int half = 0; half < 2; ++half) {
    if (half == 1) second_half = events.size();
    for (std::string& piece : answer_half(half * 1000)) events.push_back(model_chunk({text_part(std::move(piece))}));
  }
  events.push_back(model_chunk({text_part(".")}, "STOP", 1000));
  ScriptedAnswer answer = model_stream(events);
  answer.body[second_half].delay = 3s;
  answer.body.back().delay = std::chrono::milliseconds(kWindowMs);
  return answer;
}

constexpr const char* kFrameFigures = R"(
  const figures = (frames) => {
    let dropped = 0;
    let longest = 0;
    for (let i = 1; i < frames.length; i += 1) {
      const gap = frames[i] - frames[i - 1];
      longest = Math.max(longest, gap);
      dropped += Math.max(0, Math.round(gap / (1000 / 60)) - 1);
    }
    return {frames: frames.length, dropped, longest};
  };
  const record = (ms) => new Promise((resolve) => {
    const frames = [];
    const started = performance.now();
    const loop = (now) => {
      frames.push(now);
      if (now - started < ms) requestAnimationFrame(loop); else resolve(frames);
    };
    requestAnimationFrame(loop);
  });
)";

// The frame figures of the measured iterations: frames and dropped ones on average, the longest
// frame of all.
struct FrameTotals {
  double frames = 0, dropped = 0, longest = 0;

  void add(const json& figures) {
    frames += figures["frames"].get<double>();
    dropped += figures["dropped"].get<double>();
    longest = std::max(longest, figures["longest"].get<double>());
  }

  void report(benchmark::State& state) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["frames"] = frames / n;
    state.counters["dropped_frames"] = dropped / n;
    state.counters["longest_frame_ms"] = longest;
  }
};

// The reveal's run: the answer sent in a new chat, or at the end of the long chat (2,000 messages
// above it, the chat shown at its bottom first).
void reveal_figures(benchmark::State& state, bool below_long_chat) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const kavro::peers::ScriptedAnswer stream = streamed_answer();
  FrameTotals totals;
  double updates = 0, revealed = 0;
  for (auto _ : state) {
    TempDir home;
    kavro::peers::CloudFake fake(kavro::vertex::configured_identity().principal);
    fake.peer().enqueue("generate", stream);
    if (below_long_chat) write_long_chat(home.path());
    else write_store(home.path());
    std::ofstream(home.path() / "adc.json", std::ios::binary)
        << R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})";
    AppProcess app(x.display(), home.path(), {},
                   {{"KAVRO_TEST_SEAMS", json{{"hosts", fake.host_map_entries()}}.dump()},
                    {"GOOGLE_APPLICATION_CREDENTIALS", (home.path() / "adc.json").string()}});
    if (!app.wait_ready(60s)) {
      state.SkipWithError("no window");
      return;
    }
    // A probe for taking a tick apart (bench/ui/reveal_tick_probe.js or another script that defines
    // `probeStart()` and `probeEnd(started)`): run beside the measured time, its answer printed.
    const char* probe_file = std::getenv("KAVRO_REVEAL_PROBE");
    std::string probe;
    if (probe_file) {
      std::ifstream in(probe_file);
      probe.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto result = app.script(std::string(kWaitForPage) + kavro::testing::kPutTourAside + kFrameFigures + probe + fmt::format(R"(
      // A first start: the start-up animation and the guided tour, which comes a moment after it,
      // are put aside as a person would before typing.
      document.querySelector(".startup-layer button")?.click();
      await putTourAside();
      // A person takes a while to type a message: the page settles for a second first.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      {1}
      await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'));
      const box = document.querySelector(".composer textarea");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Prepara el informe completo");
      box.dispatchEvent(new Event("input", {{bubbles: true}}));
      box.dispatchEvent(new KeyboardEvent("keydown", {{key: "Enter", bubbles: true, cancelable: true}}));
      await until(() => document.querySelector(".pending-turn .streaming-markdown"));
      let updates = 0;
      const observer = new MutationObserver(() => {{ updates += 1; }});
      observer.observe(document.querySelector(".pending-turn"), {{subtree: true, childList: true, characterData: true}});
      const probeBefore = typeof probeStart === "function" ? probeStart() : null;
      const frames = await record({0});
      const probed = typeof probeEnd === "function" ? await probeEnd(probeBefore) : null;
      const revealed = document.querySelector(".pending-turn .streaming-markdown")?.textContent.length ?? 0;
      if (document.querySelector(".tour-card, .startup-layer")) return {{error: "the tour or the start-up animation came back"}};
      observer.disconnect();
      // The turn still runs (its end comes after the measured time) unless it failed meanwhile.
      const stop = document.querySelector(".composer-stop");
      if (!stop) return {{error: document.querySelector(".alert")?.textContent ?? "the turn ended before its time"}};
      stop.click();
      return {{...figures(frames), updates: updates * 1000 / {0}, revealed, probed}};
    )", kWindowMs, below_long_chat ? fmt::format("await until(() => {});", fmt::format(kLatestShown, kMessages - 1))
                                    : std::string(R"(document.querySelector(".new-chat").click();)")), 60s);
    if (!result || !result->contains("ok")) {
      state.SkipWithError(result ? result->dump().c_str() : "no answer");
      return;
    }
    const json& ok = (*result)["ok"];
    if (probe_file) fmt::print(stderr, "probe: {}\n", ok["probed"].dump());
    if (ok.contains("error")) {
      state.SkipWithError(ok.dump().c_str());
      return;
    }
    state.SetIterationTime(kWindowMs / 1000.0);
    totals.add(ok);
    updates += ok["updates"].get<double>();
    revealed += ok["revealed"].get<double>();
  }
  const auto n = static_cast<double>(state.iterations());
  totals.report(state);
  state.counters["answer_kb"] = 2.0 * kHalfAnswerBytes / 1000.0;
  state.counters["reveal_updates_per_s"] = updates / n;
  state.counters["shown_chars"] = revealed / n;
}

void BM_StreamedAnswerReveal(benchmark::State& state) { reveal_figures(state, false); }

// The same answer at the end of a chat of 2,000 messages: it should cost what it costs alone.
void BM_StreamedAnswerRevealBelowLongChat(benchmark::State& state) { reveal_figures(state, true); }

// The floor: the idle page's own frames over the same time.
void BM_IdlePageFrames(benchmark::State& state) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  FrameTotals totals;
  for (auto _ : state) {
    TempDir home;
    AppProcess app(x.display(), home.path());
    if (!app.wait_ready(60s)) {
      state.SkipWithError("no window");
      return;
    }
    auto result = app.script(std::string(kWaitForPage) + kavro::testing::kPutTourAside + kFrameFigures + fmt::format(R"(
      await until(() => document.querySelector(".welcome"));
      document.querySelector(".startup-layer button")?.click();
      await putTourAside();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return figures(await record({}));
    )", kWindowMs), 60s);
    if (!result || !result->contains("ok")) {
      state.SkipWithError(result ? result->dump().c_str() : "no answer");
      return;
    }
    state.SetIterationTime(kWindowMs / 1000.0);
    totals.add((*result)["ok"]);
  }
  totals.report(state);
}

BENCHMARK(BM_ChatOf2000MessagesBesideEmptyStart)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedAnswerReveal)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedAnswerRevealBelowLongChat)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePageFrames)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
