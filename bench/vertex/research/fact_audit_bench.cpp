// The fact audit's material and patching at their bounds: a report of 262,144 bytes cut into
// numbered lines and 200,000 characters of read pages cut into numbered passages, then twelve
// bound patches applied to the report; beside one pass that only counts the lines of the same
// report and pages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "vertex/research/fact_audit.hpp"

namespace {

using nlohmann::json;
using namespace kavro::vertex::research;

constexpr std::size_t kReportBytes = 262'144;
constexpr std::size_t kPages = 4;
constexpr std::size_t kPageCharacters = 50'000;

// The input of both benchmarks: the report, its sources, the pages' texts and the finished audit
// whose patches are applied.
struct AuditScene {
  std::string report;
  json sources = json::array();
  json texts = json::array();
  json audit;
};

// Built once, at the first call, and shared as const, so every iteration of both benchmarks works
// on the same report and pages.
const AuditScene& scene() {
  static const AuditScene built = [] {
    AuditScene s;
    // The line is 83 bytes in UTF-8, so the loop stops at 3,155 lines, 261,865 bytes, just under
    // the bound.
    const std::string line = "El puerto amplió la terminal norte en 2024 (inversión, muelles y grúas nuevas).\n";
    while (s.report.size() + line.size() < kReportBytes - 200) s.report += line;
    const std::string sentence = "La autoridad portuaria publicó el informe anual con cifras de tráfico y obras. ";
    for (std::size_t i = 0; i < kPages; ++i) {
      std::string text;
      while (text.size() < kPageCharacters) text += sentence;
      // Cuts by bytes: 618 sentences of 81 bytes make 50,058, and the cut falls 23 bytes into the
      // last one, before any accented letter. A cut inside such a letter would leave text that is
      // not valid UTF-8.
      text.resize(kPageCharacters);
      const std::string url = "https://fuente" + std::to_string(i) + ".example/informe";
      s.sources.push_back({{"provided_ranges", {{{"end", kPageCharacters}, {"start", 0}}}}, {"url", url}});
      s.texts.push_back({{"text", text}, {"url", url}});
    }
    json issues = json::array();
    for (int i = 0; i < 12; ++i) {
      // Every line of the report is the same, so the twelve claims are too, and only the claim_id,
      // R0 to R2200 in steps of 200, tells the issues apart. The claim leaves out the line's final
      // newline.
      issues.push_back({{"claim", line.substr(0, line.size() - 1)},
                        {"claim_id", "R" + std::to_string(i * 200)},
                        {"evidence", nullptr},
                        {"replacement", "El puerto amplió la terminal norte en 2023, según el informe anual."}});
    }
    // The digest ties the audit to this exact report, so it must be taken after the last line is
    // added.
    s.audit = {{"issues", issues}, {"report_sha256", kavro::common::sha256_hex(s.report)}, {"status", "COMPLETED"}};
    return s;
  }();
  return built;
}

void BM_FactAuditMaterialAndPatches(benchmark::State& state) {
  const AuditScene& s = scene();  // built before the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(fact_audit_material(s.report, s.sources, s.texts));
    benchmark::DoNotOptimize(apply_factual_patches(s.report, s.audit));
  }
  // The same total as in the floor, 461,865 bytes an iteration, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.report.size() + kPages * kPageCharacters));
}
BENCHMARK(BM_FactAuditMaterialAndPatches)->Unit(benchmark::kMillisecond);

void BM_LineCountFloor(benchmark::State& state) {
  const AuditScene& s = scene();
  for (auto _ : state) {
    std::size_t lines = std::count(s.report.begin(), s.report.end(), '\n');
    for (const json& text : s.texts) {
      // A reference, so that no page is copied inside the timing. The pages hold no newline: they
      // add nothing to the count, but are scanned whole.
      const std::string& page = text["text"].get_ref<const std::string&>();
      lines += std::count(page.begin(), page.end(), '\n');
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.report.size() + kPages * kPageCharacters));
}
BENCHMARK(BM_LineCountFloor)->Unit(benchmark::kMillisecond);

}  // namespace
