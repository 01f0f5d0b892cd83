// The secret detector over 10 MB of text without a marker (every marker is sought to the
// end), against its limit: one memmem pass per marker over an already lower-cased copy.
#include "common/unicode_case.hpp"
#include "common/secret_detector.hpp"
#include "private_storage/sensitive_text.hpp"

#include <benchmark/benchmark.h>
#include <string.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Measures how fast secret detection and Unicode lower-casing run over large English and Spanish
// prose. The texts are built once, on first use, and shared read-only by the benchmarks, which
// choose between them by argument: 0 for English, 1 for Spanish. Rates are reported as bytes of
// text per second, so the detector, its extended form, lower-casing alone and the plain marker
// search can be set side by side.
constexpr std::size_t kTextBytes = 10 * 1024 * 1024;

// Kept in lower case because memmem compares exact bytes and the text searched has already been
// lower-cased.
constexpr std::array<std::string_view, 10> kBasicMarkers = {
    "-----begin ", "sk-proj-", "sk-ant", "ghp_", "github_pat_", "private_key", "api_key=",
    "api_key\":", "authorization: bearer", "password="};

// Prose built from a fixed word list, repeated to 10 MB.
std::string make_text(bool spanish) {
  static constexpr std::string_view kEnglish[] = {
      "The", "quarterly", "Report", "shows", "steady", "growth", "in", "all", "Regions,",
      "while", "costs", "stayed", "flat.", "Next", "steps:", "review", "the", "Budget", "and",
      "update", "the", "Plan.\n"};
  static constexpr std::string_view kSpanish[] = {
      "El", "Informe", "trimestral", "muestra", "un", "crecimiento", "sostenido", "en", "todas",
      "las", "regiones;", "la", "compañía", "mantuvo", "los", "costes.", "Próximos", "pasos:",
      "revisión", "del", "presupuesto", "y", "actualización", "del", "Plan.\n"};
  std::string text;
  // The loop stops at the first word that reaches the target, so the overshoot is less than one
  // word and its space; 64 spare bytes cover that without a reallocation.
  text.reserve(kTextBytes + 64);
  std::size_t i = 0;
  while (text.size() < kTextBytes) {
    if (spanish) {
      // The index wraps at the end of the list: with the 22 English words, i = 22 gives "The"
      // again.
      text += kSpanish[i++ % std::size(kSpanish)];
    } else {
      text += kEnglish[i++ % std::size(kEnglish)];
    }
    text += ' ';
  }
  // A match would let the detector return early and make its rate look far too high, so a text
  // that triggers it ends the program.
  if (kavro::common::contains_secret_like_text(text)) std::abort();
  return text;
}

const std::string& text_for(bool spanish) {
  // Both texts are built on the first call, whichever is asked for; callers take the reference
  // before their timed loop, so that cost stays out of the figures.
  static const std::string english = make_text(false);
  static const std::string spanish_text = make_text(true);
  return spanish ? spanish_text : english;
}

void BM_ContainsSecretLikeText(benchmark::State& state) {
  const std::string& text = text_for(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavro::common::contains_secret_like_text(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(state.range(0) ? "Spanish prose" : "English prose");
}

void BM_MemmemPerMarkerOnLowered(benchmark::State& state) {
  // Lower-cased before the loop, so only the searching is timed.
  const std::string lowered = kavro::common::lower_case_unicode(text_for(state.range(0) != 0));
  for (auto _ : state) {
    bool found = false;
    for (const std::string_view marker : kBasicMarkers) {
      found = ::memmem(lowered.data(), lowered.size(), marker.data(), marker.size()) != nullptr;
      if (found) break;
    }
    benchmark::DoNotOptimize(found);
  }
  // Without a match each iteration makes ten passes, but the bytes count once, which keeps the
  // rate comparable with the detector's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lowered.size()));
  state.SetLabel(state.range(0) ? "Spanish prose (limit)" : "English prose (limit)");
}

void BM_LowerCaseUnicode(benchmark::State& state) {
  const std::string& text = text_for(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavro::common::lower_case_unicode(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(state.range(0) ? "Spanish prose" : "English prose");
}

void BM_ContainsSecretLikeTextExtended(benchmark::State& state) {
  const std::string& text = text_for(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavro::private_storage::contains_secret_like_text_extended(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(state.range(0) ? "Spanish prose" : "English prose");
}

BENCHMARK(BM_ContainsSecretLikeText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemPerMarkerOnLowered)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerCaseUnicode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsSecretLikeTextExtended)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
