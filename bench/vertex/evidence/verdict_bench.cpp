// The text rewrites of the verdict over a long answer (1 MiB): a plain answer, one dense with
// identifiers and inline math, and the worst case for the identifier scan, a text made only of
// short "op-" prefixes. Each is measured against a plain copy of the same bytes (the floor).
#include <benchmark/benchmark.h>

#include <string>

#include "vertex/evidence/turn_verdict.hpp"

namespace {

constexpr std::size_t kAnswerBytes = 1 << 20;

std::string filled(std::string_view piece) {
  std::string text;
  while (text.size() < kAnswerBytes) text.append(piece);
  return text;
}

const std::string& answer(int kind) {
  static const std::string plain = filled("La auditoría revisó los contratos del año y no halló diferencias.\n");
  static const std::string dense =
      filled("Ejecuté `op-1700000000000-12` y mission-1700000000000-3; el área es $x^2 \\geq 4$ y $H_2O$.<br>\n");
  static const std::string prefixes = filled("op-1 ");
  return kind == 0 ? plain : kind == 1 ? dense : prefixes;
}

void BM_ScrubTurnText(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kavro::vertex::scrub_turn_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScrubTurnText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CopyFloor(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
