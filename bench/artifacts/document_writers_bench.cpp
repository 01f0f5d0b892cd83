// A 256 KiB Markdown text written as a new, read-back Word document, beside LibreOffice headless
// converting the same text to DOCX; and a 32,768-cell table as an XLSX package, beside
// python3-openpyxl writing the same table.
#include "artifacts/docx_writer.hpp"
#include "artifacts/xlsx_table.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "artifacts/document_readers.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// One check after the write covers a failed open too, because a stream that did not open refuses
// the insertion and stays in a failed state.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Headings, paragraphs with bold and code, bullets and a table, repeated up to the writer's
// 262,144-byte limit.
const std::string& markdown() {
  // Built on the first call and kept, so the KAVRO and LibreOffice benchmarks convert identical
  // bytes.
  static const std::string text = [] {
    std::string out;
    for (int section = 1;; ++section) {
      std::string block = "## Sección " + std::to_string(section) + "\n\n";
      block += "El análisis de la sección muestra **resultados verificados** con `ctest` y mediciones reales del "
               "rendimiento, que se comparan con la semana anterior y con el objetivo del trimestre.\n";
      block += "- Primera observación sobre el cambio\n- Segunda observación con detalle\n";
      block += "| Caso | Estado | Tiempo |\n|---|---|---|\n| Lectura | correcta | 12 ms |\n| Escritura | correcta | 9 ms |\n\n";
      // A section that would pass the limit is dropped whole, so the text ends after a complete
      // table. Sizes are in bytes, so an accented letter counts as two.
      if (out.size() + block.size() > kavro::artifacts::kDocxTextMaxBytes) break;
      out += block;
    }
    return out;
  }();
  return text;
}

std::string table_json() {
  nlohmann::json columns = nlohmann::json::array();
  for (int c = 0; c < 16; ++c) columns.push_back("Columna " + std::to_string(c + 1));
  nlohmann::json rows = nlohmann::json::array();
  for (int r = 0; r < 2047; ++r) {  // 16 × (2,047 + 1) = 32,768 cells with the header
    nlohmann::json row = nlohmann::json::array();
    // Even columns hold numbers and odd ones text: in row 2, column 3 is "t2" and column 4 is 2 ×
    // 16 + 4 = 36. No number repeats in the table, while each text fills the eight odd columns of
    // its row.
    for (int c = 0; c < 16; ++c) row.push_back(c % 2 == 0 ? nlohmann::json(r * 16 + c) : nlohmann::json("t" + std::to_string(r)));
    rows.push_back(std::move(row));
  }
  // Pairs that start with a string make nlohmann build an object here, not an array of arrays.
  return nlohmann::json{{"columns", columns}, {"rows", rows}}.dump();
}

void BM_MarkdownToDocx(benchmark::State& state) {
  kavro::testing::TempDir folder;
  const std::string root = fs::canonical(folder.path()).string();
  std::size_t n = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // The counter lives outside the loop, so each iteration writes a new name (doc0.docx,
    // doc1.docx) and never meets the file of the one before.
    auto receipt = kavro::artifacts::write_docx_document(root, "doc" + std::to_string(n++) + ".docx", markdown());
    if (!receipt) throw std::runtime_error(receipt.error());
    bytes = (*receipt)["bytes"].get<std::uint64_t>();
  }
  state.SetLabel(std::to_string(markdown().size()) + " bytes of Markdown, " + std::to_string(bytes) + " bytes of DOCX");
}

void BM_LibreOfficeTextToDocx(benchmark::State& state) {
  kavro::testing::TempDir folder;
  const fs::path source = folder.path() / "texto.txt";
  write_text(source, markdown());
  std::size_t n = 0;
  for (auto _ : state) {
    // A fresh output folder per run keeps the existence check below from being met by an earlier
    // run's texto.docx.
    const fs::path out = folder.path() / ("out" + std::to_string(n++));
    // The profile sits in the temporary folder, apart from the user's own, and all iterations
    // share it.
    const auto run = kavro::testing::run_tool(
        "/usr/bin/soffice", {"-env:UserInstallation=file://" + (folder.path() / "profile").string(), "--headless",
                             "--norestore", "--convert-to", "docx", "--outdir", out.string(), source.string()},
        folder.path());
    if (run.exit_code != 0 || !fs::exists(out / "texto.docx")) throw std::runtime_error("LibreOffice failed");
  }
  state.SetLabel(std::to_string(markdown().size()) + " bytes of text");
}

void BM_TableToXlsx(benchmark::State& state) {
  // Built before the loop, so making the JSON is not timed.
  const std::string json = table_json();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto package = kavro::artifacts::write_xlsx_table(json);
    if (!package) throw std::runtime_error(package.error());
    bytes = package->size();
  }
  state.SetLabel("32,768 cells, " + std::to_string(bytes) + " bytes of XLSX");
}

void BM_OpenpyxlTable(benchmark::State& state) {
  kavro::testing::TempDir folder;
  const fs::path input = folder.path() / "table.json";
  write_text(input, table_json());
  std::size_t n = 0;
  for (auto _ : state) {
    // Each iteration starts a new interpreter, so its start, loading the JSON and saving the
    // workbook are all timed.
    kavro::testing::python(R"(
import json, openpyxl, sys
table = json.load(open(sys.argv[1]))
book = openpyxl.Workbook()
sheet = book.active
sheet.append(table["columns"])
for row in table["rows"]:
    sheet.append(row)
book.save(sys.argv[2])
)",
                           {input.string(), (folder.path() / ("t" + std::to_string(n++) + ".xlsx")).string()});
  }
  state.SetLabel("32,768 cells, python3 start included");
}

BENCHMARK(BM_MarkdownToDocx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Wall time is needed here: the conversion runs in a child process, whose CPU time is not counted
// as this one's.
BENCHMARK(BM_LibreOfficeTextToDocx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TableToXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_OpenpyxlTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
