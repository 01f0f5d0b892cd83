// The result record of one operation with a 10 MB result, beside what it cannot avoid: the
// compact JSON text of the result and its SHA-256.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "vertex/engine_tools/operation_records.hpp"

namespace {

const nlohmann::json& operation_with_large_result() {
  static const nlohmann::json operation = [] {
    std::string stdout_text;
    while (stdout_text.size() < 10'000'000) stdout_text += "test_ok línea de salida del proceso número 0001\n";
    return nlohmann::json{{"id", "op-1-0"},
                          {"proposal", {{"capability", "isolated_command"}, {"path", ""}, {"query", "python_test"}}},
                          {"result", {{"exit_code", 0}, {"stdout", stdout_text}}},
                          {"status", "COMPLETED"}};
  }();
  return operation;
}

void BM_OperationResultRecord(benchmark::State& state) {
  const nlohmann::json& operation = operation_with_large_result();  // built before the timing
  for (auto _ : state) benchmark::DoNotOptimize(kavro::vertex::operation_result_record(operation));
}
BENCHMARK(BM_OperationResultRecord)->Unit(benchmark::kMillisecond);

void BM_DumpAndDigestFloor(benchmark::State& state) {
  const nlohmann::json& result = operation_with_large_result()["result"];
  for (auto _ : state) {
    const std::string text = result.dump();
    benchmark::DoNotOptimize(kavro::common::sha256_hex(text));
  }
}
BENCHMARK(BM_DumpAndDigestFloor)->Unit(benchmark::kMillisecond);

}  // namespace
