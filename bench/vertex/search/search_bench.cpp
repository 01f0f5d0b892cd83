// The search of the chats over a store of 2,000 chats and 200,000 messages: a two-word query,
// first 50 results, against the floor of a plain substring search (memmem of both words in each
// message) over the same texts already folded in memory, in the same order. The first query after
// a start, which folds every message first, is measured apart.
//
// The messages are drawn from a vocabulary with accents; "presupuesto" stands in one message in
// 300 and "Lisboa" in one in 7, so the query "presupuesto lisboa" holds in about one message in
// 2,100 and its first 50 results lie across about half of the store.
#include <sys/types.h>
#include <string.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/search_fold.hpp"
#include "vertex/search/chat_search.hpp"

namespace {

using namespace kavro::vertex;

constexpr int kChats = 2'000;
constexpr int kMessagesPerChat = 100;
constexpr const char* kQuery = "presupuesto lisboa";
constexpr std::uint64_t kLimit = 50;

const char* const kVocabulary[] = {"análisis", "versión",  "informe", "trimestral", "datos",   "pregunta", "resumen",
                                   "producción", "São",    "Paulo",   "café",       "reunión", "equipo",   "cliente",
                                   "propuesta", "página",  "código",  "prueba",     "mañana",  "semana",   "número",
                                   "Straße",    "diseño",  "ventas",  "precio",     "acción",  "plan",     "tarea"};

Data make_store() {
  std::mt19937 random(7);
  Data data;
  int counter = 0;
  for (int c = 0; c < kChats; ++c) {
    kavro::records::Conversation chat;
    chat.id = "chat-" + std::to_string(c);
    chat.name = "Conversación " + std::to_string(c);
    for (int m = 0; m < kMessagesPerChat; ++m, ++counter) {
      std::string text;
      const int words = 15 + static_cast<int>(random() % 30);
      for (int w = 0; w < words; ++w) {
        text += kVocabulary[random() % std::size(kVocabulary)];
        text += w % 9 == 8 ? ". " : " ";
      }
      if (counter % 300 == 17) text += "el presupuesto revisado ";
      if (counter % 7 == 3) text += "con la oficina de Lisboa";
      chat.messages.emplace_back(nlohmann::json{{"content", text},
                                                {"role", m % 2 == 0 ? "user" : "assistant"},
                                                {"time", 1'767'000'000'000LL + counter}});
    }
    data.chat_metadata[chat.id] = nlohmann::json{{"archived", false}, {"updated", 1'767'000'000'000LL + c}};
    data.conversations.push_back(std::move(chat));
  }
  return data;
}

const Data& store() {
  static const Data data = make_store();
  return data;
}

search::SearchRequest request() { return {kQuery, std::nullopt, 0, kLimit}; }

void check(benchmark::State& state, const std::expected<search::SearchResults, std::string>& found) {
  if (!found || found->messages.size() != kLimit || !found->more) state.SkipWithError("the search did not find 50 and more");
}

void BM_SearchFirstQueryAfterStart(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto held = std::make_unique<VertexState>();
    held->lock()->data = store();
    state.ResumeTiming();
    const auto found = search::vertex_search(*held, request());
    check(state, found);
    state.PauseTiming();
    held.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SearchFirstQueryAfterStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchTwoWords(benchmark::State& state) {
  VertexState held;
  held.lock()->data = store();
  check(state, search::vertex_search(held, request()));  // everything folded once
  for (auto _ : state) {
    const auto found = search::vertex_search(held, request());
    benchmark::DoNotOptimize(found);
    check(state, found);
  }
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

// The floor: every message's text already folded, one string each, in the search's order (newest
// chat first, newest message first), and both words looked for with memmem until 50 hold both.
void BM_PlainSubstringFloor(benchmark::State& state) {
  std::vector<std::string> folded;
  folded.reserve(static_cast<std::size_t>(kChats) * kMessagesPerChat);
  kavro::common::SearchFolder folder;
  for (auto chat = store().conversations.rbegin(); chat != store().conversations.rend(); ++chat) {
    for (auto message = chat->messages.rbegin(); message != chat->messages.rend(); ++message) {
      std::string text;
      folder.fold((*message)->at("content").get<std::string>(), text);
      folded.push_back(std::move(text));
    }
  }
  const std::vector<std::string> words = kavro::common::search_words(kQuery);
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& text : folded) {
      const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
      });
      if (all && ++found == kLimit + 1) break;
    }
    benchmark::DoNotOptimize(found);
    if (found != kLimit + 1) state.SkipWithError("the floor did not find 50 and more");
  }
}
BENCHMARK(BM_PlainSubstringFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
