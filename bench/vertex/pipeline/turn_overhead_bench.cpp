// What a chat turn costs besides its engine: the checks, the route, the request contents, the
// two whole saves of the store, the preparation and the record, for one chat whose history holds
// 10, 1,000 or 10,000 messages. The engine is a stand-in that answers at once. The floor is the
// two saves of the same store alone, which every turn must make.
//
// Where the time went at 10,000 messages (perf record -g on this binary): the two saves were 62%
// of the turn's processor time. Of the rest, the request's contents built from the history took
// 13% (each message's object made through nested initialiser lists, with a JSON text made for
// every role comparison), writing those contents once more only to measure them 7%, freeing them
// after the engine 7%, and the scan of every message for a user message still sending 3%. Now
// the measure is counted from the texts without writing them (checked once against the written
// text before the timing), each content is built in place, and the scan looks at the status
// first. The saves inside the turn also cost more than the floor's: the store was never loaded,
// so each save grew its text from 64 KiB, copying it at every doubling into fresh pages that
// fault in (the floor's saves, back to back, reuse theirs); each save now reserves the size of
// the last text saved. The contents, one object per message (about ten allocations each), built
// before the engine and freed after it, are now the history written as the request's text from
// the messages' stored texts, with only the last content a value. The three members of every
// message are read by the reader for canonical text, which skips what it is not asked for and
// stops once the asked keys are found or passed. That left the first touch of every message's
// text (one block of its own each, fetched one after the other). Now a chat keeps its history's
// text between turns, and a person's next turn writes only the messages appended since; the
// first turn after the store is loaded or the history changed otherwise still writes it whole,
// and is measured on its own.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>

#include "flow_control/agent_runtime.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/engine/turn_inputs.hpp"
#include "vertex/pipeline/turn_entry.hpp"
#include "vertex/pipeline/turn_preparation.hpp"
#include "support/paired_runs.hpp"
#include "support/temp_folder.hpp"
#include "operation_areas/operation_areas.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;
using nlohmann::json;

using Folder = kavro::testing::TempDir;

kavro::records::Conversation history(std::int64_t messages) {
  kavro::records::Conversation chat;
  chat.id = "c1";
  chat.name = "Informe";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (std::int64_t m = 0; m < messages; ++m) {
    const bool user = m % 2 == 0;
    json message = {{"role", user ? "user" : "assistant"},
                    {"status", "COMPLETE"},
                    {"time", 1'767'000'000'000LL + m},
                    {"content", "Mensaje " + std::to_string(m) +
                                    " con un texto de longitud normal: resumen, datos y una pregunta sobre el informe "
                                    "trimestral, con acentos (análisis, versión) y \"citas\"."}};
    if (!user) message["usage"] = {{"promptTokenCount", 1200 + m}, {"candidatesTokenCount", 300}};
    chat.messages.emplace_back(std::move(message));
  }
  return chat;
}

struct Fixture {
  explicit Fixture(std::int64_t messages) {
    vertex = std::make_shared<VertexState>(load_vertex_store(folder.path(), configured_identity()));
    {
      auto store = vertex->lock();
      store->data.consent = true;
      store->data.conversations.push_back(history(messages));
    }
    services.vertex = vertex;
    services.agent = kavro::flow_control::agent_journal_restore(folder.path(), nullptr);
    services.agent->operations = kavro::operation_areas::build_operation_registry().value();
    services.access_token = [] { return std::expected<std::string, std::string>("token"); };
    services.engine = [](TurnInputs& inputs) -> kavro::vertex::TurnResult {
      return json{{"content", "Hecho"}, {"model", inputs.model}, {"role", "assistant"}, {"verification", "COMPLETED"}};
    };
  }
  // Drops what the last turn appended, so that every run sees the same history (a change that
  // is not an append: the next turn writes the whole history).
  void trim(std::size_t messages) {
    auto store = vertex->lock();
    kavro::records::Conversation& chat = store->data.conversations.front();
    chat.messages.erase(chat.messages.begin() + static_cast<std::ptrdiff_t>(messages), chat.messages.end());
    store->data.activity.clear();
  }

  Folder folder;
  std::shared_ptr<VertexState> vertex;
  pipeline::ChatTurnServices services;
};

// The request's measure (the written history's bytes and the last content counted without
// writing it) against the library's own text of the same contents built as values.
bool contents_size_as_written(const kavro::records::Conversation& chat) {
  HistoryRequestContents history = history_request_contents(chat);
  const json whole = contents_with_written(history.written, *history.last);
  std::uint64_t written = 0;
  for (const json& content : whole) written += content.dump(-1, ' ', false, json::error_handler_t::replace).size();
  return history.written.bytes() + pipeline::request_contents_size(*history.last) == written;
}

pipeline::TurnResult turn(Fixture& fixture) {
  pipeline::ChatTurnRequest request;
  request.id = "c1";
  request.message = "Resume los puntos clave del informe trimestral";
  return pipeline::run_chat_turn(fixture.services, std::move(request));
}

// A person's next turn in a chat: one turn after another, each appending its message and its
// answer to the history, the next finding the history's text kept by the one before. A turn's
// messages carry its record, heavier than the fixture's messages, so that every eight turns the
// history goes back to its size, untimed, with one turn taken then to keep its text again (as the
// first turn after opening the chat): the timed turns save at most 16 messages more than the
// floor. Only the activity is dropped between the other runs.
void BM_TurnOverhead(benchmark::State& state) {
  Fixture fixture(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(0));
  if (!contents_size_as_written(fixture.vertex->lock()->data.conversations.front())) {
    state.SkipWithError("the request's measure differs from its written text");
    return;
  }
  std::size_t turns = 0;
  for (auto _ : state) {
    if (turns++ % 8 == 0) {
      state.PauseTiming();
      fixture.trim(size);
      const auto first = turn(fixture);
      state.ResumeTiming();
      if (!first) {
        state.SkipWithError(first.error().c_str());
        return;
      }
    }
    if (auto record = turn(fixture); !record) {
      state.SkipWithError(record.error().c_str());
      return;
    }
    state.PauseTiming();
    fixture.vertex->lock()->data.activity.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TurnOverhead)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The first turn after the store is loaded or the history changed other than by an append: the
// whole history written. Every run sees the same history (what the last one appended dropped).
void BM_FirstTurnOverhead(benchmark::State& state) {
  Fixture fixture(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    if (auto record = turn(fixture); !record) {
      state.SkipWithError(record.error().c_str());
      return;
    }
    state.PauseTiming();
    fixture.trim(size);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstTurnOverhead)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A person's next turn and the two saves of the same store timed turn about, one pair per
// iteration (bench::PairedRuns; which goes first alternates), at 10,000 messages: the saves are
// mostly waits for the disk, which a loaded machine stretches differently from one moment to the
// next. The history goes back to its size every eight turns, untimed, as in BM_TurnOverhead.
void BM_TurnBesideTwoSaves(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture fixture(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(0));
  auto turn_pass = [&]() -> std::optional<double> {
    const auto started = Clock::now();
    if (!turn(fixture)) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  auto saves_pass = [&]() -> std::optional<double> {
    auto store = fixture.vertex->lock();
    const auto started = Clock::now();
    for (int i = 0; i < 2; ++i) {
      if (!vertex_history_save(*store)) return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  kavro::bench::PairedRuns pairs;
  std::size_t turns = 0;
  for (auto _ : state) {
    if (turns++ % 8 == 0) {
      fixture.trim(size);
      if (!turn(fixture)) {
        state.SkipWithError("the first turn failed");
        return;
      }
    }
    fixture.vertex->lock()->data.activity.clear();
    const auto ours = pairs.time_pair(turn_pass, saves_pass);
    if (!ours) {
      state.SkipWithError(ours.error() == kavro::bench::PairSide::Ours ? "a turn failed" : "a save failed");
      return;
    }
    state.SetIterationTime(*ours);
  }
  pairs.report(state, "turn", "saves");
}
// Fifteen pairs: an odd count, so that one pair is the median.
BENCHMARK(BM_TurnBesideTwoSaves)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_TwoSavesFloor(benchmark::State& state) {
  Fixture fixture(state.range(0));
  for (auto _ : state) {
    auto store = fixture.vertex->lock();
    for (int i = 0; i < 2; ++i) {
      if (auto saved = vertex_history_save(*store); !saved) state.SkipWithError(saved.error().c_str());
    }
  }
}
BENCHMARK(BM_TwoSavesFloor)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
