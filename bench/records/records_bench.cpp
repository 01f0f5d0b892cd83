// Writing and reading a journal-like document of 10,000 operations through the record layer,
// against nlohmann-json's own dump and parse of the same document (the floor that the record
// layer's checks and field tables add to).
//
// Every figure here is taken with the allocator keeping the memory it is given back. With
// glibc's own settings a text of some megabytes grown from empty leaves the heap at about twice
// its size, just over the threshold at which glibc hands the top of the heap back to the system,
// so each write met fresh pages again: about 1,800 page faults a write, some 50 µs each on a
// loaded virtual machine, 20 times the writer's own work. Which benchmark paid for them
// depended only on which ran first (the writer, here), and the writer measured 1.6 to 3.8 times
// the dump where it is 0.2 to 0.4 times; the code of 13 December, when the figure was 0.37,
// measures the same in such a run.
#include <malloc.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {
namespace {

struct OperationLog {
  std::vector<Operation> operations;
};

const records::RecordTable& record_table(std::type_identity<OperationLog>) {
  using namespace records;
  static const RecordTable table("OperationLog", skip_undeclared, {required<&OperationLog::operations>("operations")});
  return table;
}

constexpr int kOperations = 10'000;

OperationLog make_log() {
  OperationLog log;
  log.operations.reserve(kOperations);
  const records::OperationStatus statuses[] = {records::OperationStatus::COMPLETED, records::OperationStatus::PENDING,
                                               records::OperationStatus::FAILED, records::OperationStatus::DENIED};
  for (int i = 0; i < kOperations; ++i) {
    Operation op;
    const std::uint64_t now = 1700000000000 + static_cast<std::uint64_t>(i) * 1000;
    op.id = operation_id(now, static_cast<std::size_t>(i));
    op.conversation = fmt::format("chat-{}", i % 37);
    op.status = statuses[i % 4];
    op.requested = now;
    op.expires = now + kOperationApprovalWindowMs;
    if (i % 3 == 0) {
      op.proposal = {"write_file", fmt::format("docs/informe-{}.md", i),
                     fmt::format("# Informe {}\n\nResumen con acentos: análisis, versión, \"citas\".\n", i), ""};
      op.root = "/home/ana/proyectos/kavro";
      op.grant_generation = static_cast<std::uint64_t>(i / 100);
      op.before_hash = std::string(64, 'a');
      op.diff = fmt::format("--- docs/informe-{0}.md\n+++ docs/informe-{0}.md\n-antes\n+# Informe {0}", i);
      op.checkpoint = op.id;
      op.after_hash = std::string(64, 'b');
    } else {
      op.proposal = {"search", "src", "", fmt::format("TODO {}", i)};
    }
    if (op.status == records::OperationStatus::COMPLETED) {
      op.result = nlohmann::json{{"matches", nlohmann::json::array({"src/a.cpp:12", "src/b.cpp:40"})},
                                 {"elapsed", 0.125 * i},
                                 {"count", i},
                                 {"truncated", false}};
      op.duration_ms = static_cast<std::uint64_t>(i % 250);
    } else if (op.status == records::OperationStatus::FAILED) {
      op.result = nlohmann::json{{"error", "Archivo no encontrado"}};
    }
    log.operations.push_back(std::move(op));
  }
  return log;
}

const OperationLog& the_log() {
  static const OperationLog log = make_log();
  return log;
}

const std::string& the_text() {
  static const std::string text = records::to_json_string(the_log()).value();
  return text;
}

void BM_RecordWrite(benchmark::State& state) {
  const OperationLog& log = the_log();
  for (auto _ : state) {
    std::string text;
    auto written = records::write_json(log, text);
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(the_text().size()));
}

void BM_RecordRead(benchmark::State& state) {
  const std::string& text = the_text();
  for (auto _ : state) {
    auto log = records::from_json_text<OperationLog>(text);
    if (!log) state.SkipWithError(log.error().c_str());
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(the_text());
  for (auto _ : state) {
    std::string text = value.dump();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(the_text().size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = the_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RecordToValue(benchmark::State& state) {
  const OperationLog& log = the_log();
  for (auto _ : state) {
    auto value = records::to_json_value(log);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(the_text().size()));
}

void BM_RecordFromValue(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(the_text());
  for (auto _ : state) {
    auto log = records::from_json_value<OperationLog>(value);
    if (!log) state.SkipWithError(log.error().c_str());
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(the_text().size()));
}

BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordToValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFromValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavro::agent

int main(int argc, char** argv) {
  // Blocks up to 32 MiB come from the heap, and the heap keeps what is freed.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  fmt::print("Journal-like document: {} operations, {} bytes\n", kavro::agent::kOperations,
             kavro::agent::the_text().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
