// The request classifier over a corpus of 100,000 chat messages of mixed length (Spanish,
// English and Portuguese prose, some with task keywords, depth markers, code or media words),
// against its floor: one Unicode case-folding pass over the same messages. Reports messages
// per second and heap allocations per message.
//
// Where the time went (perf, on a loaded 8-core machine): the decision was its own lower-cased
// copy (23 % of its time and its one allocation: the floor itself), the keyword automaton's walk
// over that copy (26 %), the four searches of the text for the depth-marker hints ("fondo",
// "depth", "profund", "exhaustiv": 16 % in memchr and memcmp) and the window test around them.
// The automaton now reads the message as it stands: A-Z take the columns of a-z, and the second
// byte of a capital Latin-1 letter the column of its lower case in the states that follow
// 0xC3; a byte that begins any other character leads to a state that never leaves, and only
// then is the text lowered and walked again. The walk also marks where the hints end, so the
// window test starts there, comparing each word in lower case. No allocation is left. The
// object's members are placed in their keys' order at the end of its map (a search per member
// before, 10 % of the object's call in memcmp).
// The classification is a struct of its thirteen members, its texts constants checked as the
// program is compiled to stand in JSON as they are; its text is written straight from it, no
// allocation (nlohmann-json's object took 35: a node per member, a string per text and its
// buffer when over 15 bytes, two thirds of the call). The first three stretches of a long text
// run on into the next side by side, as the last one has ended (one after another before: up to
// 69 dependent steps at the end of every long message).
// What is left above the floor (perf of the whole call): the automaton's walk, 60 %, one table
// load waiting on the one before per byte; the window test, 12 %; the rest of the decision
// (the short-text count of scalars), 10 %; writing the text, 5 %.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "gateway/router/classification_json.hpp"
#include "gateway/router/classify.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

[[gnu::noinline]] void* counted_allocation(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

// Every heap allocation of the process is counted.
void* operator new(std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

constexpr std::size_t kMessages = 100'000;

std::vector<std::string> make_corpus() {
  static constexpr std::string_view kWords[] = {
      "hola", "el", "informe", "de", "ventas", "the", "quarterly", "report", "is", "late", "por", "favor",
      "resume", "este", "documento", "análisis", "profundo", "del", "mercado", "can", "you", "write", "a",
      "function", "in", "typescript", "que", "traduzca", "al", "inglés", "crea", "una", "imagen", "con",
      "logo", "nuevo", "investigación", "sobre", "baterías", "y", "litio", "corrige", "código", "pesquisa",
      "sobre", "energia", "solar", "delete", "production", "data", "plan", "for", "next", "week", "ÁRBOL",
      "Über", "niño", "MAÑANA", "gracias", "what", "do", "think", "about", "this", "idea", "?", "!",
  };
  std::mt19937 random(20261019);
  std::vector<std::string> corpus;
  corpus.reserve(kMessages);
  for (std::size_t i = 0; i < kMessages; ++i) {
    // Mostly short chat lines, some paragraphs, a few long pasted texts.
    const unsigned roll = random() % 100;
    const std::size_t words = roll < 60 ? 1 + random() % 12 : roll < 95 ? 12 + random() % 80 : 200 + random() % 600;
    std::string message;
    for (std::size_t w = 0; w < words; ++w) {
      if (w != 0) message += (random() % 17 == 0) ? ", " : " ";
      std::string_view word = kWords[random() % std::size(kWords)];
      message += (w == 0 && random() % 2 == 0 && !word.empty() && word[0] >= 'a' && word[0] <= 'z')
                     ? std::string(1, static_cast<char>(word[0] - 32)) + std::string(word.substr(1))
                     : std::string(word);
    }
    corpus.push_back(std::move(message));
  }
  return corpus;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> messages = make_corpus();
  return messages;
}

std::int64_t corpus_bytes() {
  std::int64_t bytes = 0;
  for (const auto& m : corpus()) bytes += static_cast<std::int64_t>(m.size());
  return bytes;
}

// The window test by its plain definition, over the list of the text's words: a depth marker
// with a word beginning with a research stem among the two words before it, its own or the two
// after it. On this corpus (no explicit deep research, no refusal of the web) a turn researches
// exactly when it holds.
bool plain_research(std::string_view text) {
  const std::string low = kavro::common::lower_case_unicode(text);
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const std::uint8_t*>(low.data());
  const auto length = static_cast<std::int32_t>(low.size());
  std::int32_t start = -1;
  for (std::int32_t i = 0; i <= length;) {
    const std::int32_t at = i;
    UChar32 c = -1;
    if (i < length) U8_NEXT(s, i, length, c);
    else ++i;
    const bool word = c == '-' || (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER ||
                                              u_charType(c) == U_LETTER_NUMBER || u_charType(c) == U_OTHER_NUMBER));
    if (word && start < 0) start = at;
    if (!word && start >= 0) {
      words.push_back(std::string_view(low).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    }
  }
  static constexpr std::string_view kStems[] = {"investig", "analiz", "análisis", "analisis", "estudio", "informe",
                                                "reporte",  "research", "pesquis", "analys",   "report"};
  const auto stem = [&](std::size_t k) {
    for (const auto s : kStems) {
      if (words[k].starts_with(s)) return true;
    }
    return false;
  };
  for (std::size_t j = 0; j < words.size(); ++j) {
    const std::string_view w = words[j];
    std::size_t first = j;
    if ((w == "fondo" && j > 0 && words[j - 1] == "a") || (w == "depth" && j > 0 && words[j - 1] == "in")) {
      first = j - 1;
    } else if (!(w == "in-depth" || (w.size() >= 7 && w.starts_with("profund")) ||
                 (w.size() >= 9 && w.starts_with("exhaustiv")))) {
      continue;
    }
    for (std::size_t k = first >= 2 ? first - 2 : 0; k <= j + 2 && k < words.size(); ++k) {
      if (stem(k)) return true;
    }
  }
  return false;
}

// The classification object as it was first written, member by member.
nlohmann::json plain_object(const kavro::gateway::router::Classification& c) {
  using namespace kavro::gateway::router;
  nlohmann::json object = nlohmann::json::object();
  object["policy"] = kRouterPolicy;
  object["classifier_reused"] = kClassifierReused;
  object["task"] = kavro::gateway::task_display_name(c.task);
  object["model"] = c.model.view();
  object["thinking"] = kavro::records::enum_name(c.thinking);
  object["depth"] = kavro::records::enum_name(c.depth);
  object["research"] = c.research;
  object["reason"] = c.reason.view();
  object["benefit"] = kBenefit;
  object["decision_owner"] = kDecisionOwner;
  object["provider_role"] = kProviderRole;
  object["permissions_granted"] = false;
  object["pricing"] = kPricing;
  return object;
}

// Once, before any timing: the decision agrees with the plain definition and with the decision
// over the message's lower case on every message, and its text and object with the plain object.
void check_against_plain_definition() {
  static const bool checked = [] {
    for (const auto& message : corpus()) {
      using namespace kavro::gateway::router;
      const std::uint64_t attachments = message.size() % 3 == 0 ? 1 : 0;
      const auto decision = classify(message, attachments, 0);
      std::string text;
      write_json(decision, text);
      const bool same = decision.research == plain_research(message) &&
                        decision == classify(message, kavro::common::lower_case_unicode(message), attachments, 0) &&
                        text == plain_object(decision).dump() &&
                        classification_object(decision) == plain_object(decision);
      if (!same) {
        std::fprintf(stderr, "the decision differs from the plain definition for \"%s\"\n", message.c_str());
        std::abort();
      }
    }
    return true;
  }();
  (void)checked;
}

template <class Body>
void run_over_corpus(benchmark::State& state, Body body) {
  check_against_plain_definition();
  const auto& messages = corpus();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (const auto& message : messages) body(message, allocations);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  const auto processed = static_cast<std::int64_t>(state.iterations() * messages.size());
  state.SetItemsProcessed(processed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * corpus_bytes());
  state.counters["allocs_per_msg"] = static_cast<double>(allocations) / static_cast<double>(processed);
}

// The classification with its JSON object written as text, as it leaves the process (into a
// buffer kept from message to message, as an answer's or a record's writer keeps its own).
void BM_Classify(benchmark::State& state) {
  std::string text;
  run_over_corpus(state, [&text](const std::string& message, std::uint64_t&) {
    const auto decision = kavro::gateway::router::classify(message, message.size() % 3 == 0 ? 1 : 0, 0);
    text.clear();
    kavro::gateway::router::write_json(decision, text);
    benchmark::DoNotOptimize(text.data());
  });
}

// The classification with its object built as a tree, as a chat turn keeps it in its route.
void BM_ClassifyObject(benchmark::State& state) {
  run_over_corpus(state, [](const std::string& message, std::uint64_t&) {
    auto object = kavro::gateway::router::classification_object(
        kavro::gateway::router::classify(message, message.size() % 3 == 0 ? 1 : 0, 0));
    benchmark::DoNotOptimize(object);
  });
}

// The decision alone, without its JSON object.
void BM_ClassifyMessage(benchmark::State& state) {
  run_over_corpus(state, [](const std::string& message, std::uint64_t&) {
    auto decision = kavro::gateway::router::classify(message, message.size() % 3 == 0 ? 1 : 0, 0);
    benchmark::DoNotOptimize(decision);
  });
}

// The task keywords alone, as route selection uses them.
void BM_ClassifyTaskKeywords(benchmark::State& state) {
  run_over_corpus(state, [](const std::string& message, std::uint64_t&) {
    benchmark::DoNotOptimize(kavro::gateway::classify_task_keywords(message));
  });
}

// The floor: one case-folding pass over each message.
void BM_LowerCaseFloor(benchmark::State& state) {
  run_over_corpus(state, [](const std::string& message, std::uint64_t&) {
    auto lowered = kavro::common::lower_case_unicode(message);
    benchmark::DoNotOptimize(lowered.data());
  });
}

BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyTaskKeywords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerCaseFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
