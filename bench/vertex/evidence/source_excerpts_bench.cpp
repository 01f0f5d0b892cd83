// The excerpt selection of a long document's material: 32 read pages of 200,000 characters each
// against a query, within a budget of 24,000 characters, beside one lower-casing pass over the
// same texts (the floor: every window is lower-cased once).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/unicode_case.hpp"
#include "vertex/evidence/source_excerpts.hpp"

namespace {

constexpr std::size_t kSources = 32;
constexpr std::size_t kPageCharacters = 200'000;

const std::vector<kavro::vertex::ReadSourceEntry>& pages() {
  static const std::vector<kavro::vertex::ReadSourceEntry> sources = [] {
    const std::string sentence =
        "El Puerto de Valencia amplió su terminal norte; la autoridad portuaria publicó el informe anual. ";
    std::vector<kavro::vertex::ReadSourceEntry> out;
    for (std::size_t i = 0; i < kSources; ++i) {
      std::string text;
      while (text.size() < kPageCharacters) text += sentence;  // ASCII but two accented letters
      text.resize(kPageCharacters);
      out.push_back({"https://fuente" + std::to_string(i) + ".example/informe", "Informe " + std::to_string(i), text});
    }
    return out;
  }();
  return sources;
}

void BM_SourceExcerptsBlock(benchmark::State& state) {
  const auto& sources = pages();  // built before the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavro::vertex::source_excerpts_block(
        sources, "Informe sobre la ampliación de la terminal norte del puerto y su autoridad portuaria", 24'000));
  }
}
BENCHMARK(BM_SourceExcerptsBlock)->Unit(benchmark::kMillisecond);

void BM_LowerCaseFloor(benchmark::State& state) {
  const auto& sources = pages();
  for (auto _ : state) {
    for (const auto& page : sources) benchmark::DoNotOptimize(kavro::common::lower_case_unicode(page.text));
  }
}
BENCHMARK(BM_LowerCaseFloor)->Unit(benchmark::kMillisecond);

}  // namespace
