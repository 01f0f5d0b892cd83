// The text of a 200-page PDF (about 235 KB of text, under the extraction's limit, so every page
// is read) through the PDF worker, the runtime's check included, beside Debian's pdftotext on the
// same file; and the fixed cost of one run (runtime check, interpreter and packages started,
// a request refused) on its own.
#include "pdf_processing/pdf_runtime.hpp"
#include "pdf_processing/text_extraction.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_processing/pdf_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Document {
 public:
  // root_ is taken from folder_, so folder_ has to stay declared first: members are initialised in
  // declaration order, whatever this list says.
  Document() : root_(fs::canonical(folder_.path())) {
    std::vector<std::string> pages;
    for (int page = 0; page < 200; ++page) {
      std::string text;
      // 22 lines on each of 200 pages give 4,400 lines. Page and line numbers start at 1 and make
      // each line different.
      for (int line = 0; line < 22; ++line) {
        text += "Página " + std::to_string(page + 1) + ", línea " + std::to_string(line + 1) +
                ": informe de acción y crecimiento\n";
      }
      pages.push_back(std::move(text));
    }
    kavro::testing::make_pdf(root_ / "informe.pdf", pages);
  }
  const fs::path& root() const { return root_; }

 private:
  kavro::testing::TempDir folder_;
  fs::path root_;
};

// The PDF is built on the first call and then shared, so both text benchmarks read the same file.
const Document& document() {
  static const Document made;
  return made;
}

void BM_ExtractThroughTheWorker(benchmark::State& state) {
  const auto runtime = kavro::testing::built_runtime();
  std::atomic<bool> clear{false};
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    auto result = kavro::pdf_processing::pdf_extract_pinned(runtime, document().root().string(), "informe.pdf", clear,
                                                            std::nullopt);
    if (!result) throw std::runtime_error(result.error());
    // Partial coverage stops the program, since a run that read fewer pages would pass for a
    // faster one.
    if ((*result)["coverage"] != "COMPLETE") throw std::runtime_error("the text was not read whole");
    // Overwritten on each run, not summed: the label gives the size of one extraction.
    text_bytes = (*result)["text"].get<std::string>().size();
  }
  state.SetLabel(std::to_string(text_bytes) + " bytes of text, 200 pages");
}

void BM_Pdftotext(benchmark::State& state) {
  std::size_t text_bytes = 0;
  for (auto _ : state) text_bytes = kavro::testing::pdftotext(document().root() / "informe.pdf").size();
  state.SetLabel(std::to_string(text_bytes) + " bytes of text, 200 pages");
}

void BM_OneRunsFixedCost(benchmark::State& state) {
  const auto runtime = kavro::testing::built_runtime();
  std::atomic<bool> clear{false};
  for (auto _ : state) {
    auto result = kavro::pdf_processing::pdf_runtime_run(runtime, json{{"operation", "none"}}, clear);
    // Here the refusal is the expected result. A run that succeeds, or fails with any other error,
    // did not take the path being timed, so it throws.
    if (result || result.error() != "PDF_WORKER_REJECTED: REQUEST_INVALID") throw std::runtime_error("unexpected run");
  }
  state.SetLabel("runtime check, worker start, request refused");
}

// Wall-clock time is used because processor time spent in a worker process would not show in this
// thread's own. MinTime(3) repeats the runs until they add up to about three seconds.
BENCHMARK(BM_ExtractThroughTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_OneRunsFixedCost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
