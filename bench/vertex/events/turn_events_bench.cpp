// Streaming one long answer through the event channels of a chat turn: 10,000 text fragments
// of 24 bytes with a progress line every 100, sent through the turn's stack (stage log, media
// list, voice-aware sink of a dictated reply, the model call's text capture) onto a page
// callback that only counts, against the floor of the bare page callback. Reports messages per
// second.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "vertex/events/event_channel.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/events/turn_record_sinks.hpp"
#include "vertex/voice/narration_session.hpp"

namespace {

using namespace kavro::vertex;

constexpr int kFragments = 10'000;

std::vector<nlohmann::json> answer_messages() {
  std::vector<nlohmann::json> out;
  for (int i = 0; i < kFragments; ++i) {
    if (i % 100 == 0) out.push_back(narration_message("Reviso la sección " + std::to_string(i / 100)));
    out.push_back(text_message("fragmento de respuesta ñ "));
  }
  return out;
}

EventChannel counting_page(std::shared_ptr<std::atomic<std::uint64_t>> seen) {
  return EventChannel([seen](const nlohmann::json&) -> EventDelivery {
    seen->fetch_add(1, std::memory_order_relaxed);
    return {};
  });
}

void BM_TurnStack(benchmark::State& state) {
  const auto messages = answer_messages();
  auto seen = std::make_shared<std::atomic<std::uint64_t>>(0);
  for (auto _ : state) {
    auto events = std::make_shared<SharedJsonList>();
    auto media = std::make_shared<SharedJsonList>();
    auto reply = std::make_shared<voice::SharedNarrationSession>();
    auto captured = std::make_shared<SharedText>();
    const EventChannel turn = stage_log_sink(events, media_sink(media, voice::voice_aware_sink(reply, counting_page(seen))),
                                             [] { return std::uint64_t{1'760'000'000'000}; });
    const EventChannel call = recording_channel(captured, turn);
    for (const auto& message : messages) benchmark::DoNotOptimize(on_event_channel_send(call, message));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_TurnStack)->Unit(benchmark::kMillisecond);

void BM_BarePage(benchmark::State& state) {
  const auto messages = answer_messages();
  auto seen = std::make_shared<std::atomic<std::uint64_t>>(0);
  const EventChannel page = counting_page(seen);
  for (auto _ : state) {
    for (const auto& message : messages) benchmark::DoNotOptimize(page.deliver(message));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_BarePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
