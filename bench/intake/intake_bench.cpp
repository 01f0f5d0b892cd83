// The reads behind attaching a file, in MB per second: the one hashing pass over a 500 MB file
// and the whole pick of that file (opened, hashed, kept as a reference, the registry written)
// beside `sha256sum` on the same file; the local analysis of that 500 MB text file (its
// verifying read and its scan) beside `wc -lm`; the local scan of a 100 MB text file; and the
// text of a DOCX whose body is the largest part the extraction takes (2,000,000 bytes).
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/child_process.hpp"
#include "common/unique_fd.hpp"
#include "intake/attachment_pick.hpp"
#include "intake/attachment_read.hpp"
#include "intake/ingest_session.hpp"
#include "intake/local_analysis.hpp"
#include "intake/reference_registry.hpp"
#include "intake/local_text_scan.hpp"
#include "intake/office_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using kavro::common::UniqueFd;

constexpr std::uint64_t kPickedBytes = 500'000'000;
constexpr std::uint64_t kTextBytes = 100'000'000;

class Files {
 public:
  Files() {
    // Text, so that the picked file can be analysed locally as well.
    write(picked(), kPickedBytes, [](std::string& block, std::uint64_t offset) {
      static const std::string line = "Registro 0042 del inventario anual: cantidad, precio y ubicación.\n";
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = line[(offset + i) % line.size()];
    });
    write(text(), kTextBytes, [](std::string& block, std::uint64_t) {
      static const std::string line = "Una línea de un informe ordinario, con acentos y cifras 12345.\n";
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = line[i % line.size()];
    });
    std::filesystem::create_directory(storage());
  }
  std::filesystem::path picked() const { return dir_ / "picked.txt"; }
  std::filesystem::path text() const { return dir_ / "notas.txt"; }
  std::filesystem::path storage() const { return dir_ / "private-r8"; }

 private:
  template <typename Fill>
  void write(const std::filesystem::path& path, std::uint64_t size, Fill fill) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset)));
      fill(block, offset);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  kavro::testing::TempDir dir_;
};

const Files& files() {
  static const Files made;
  return made;
}

void BM_ReadAttachmentHashing(benchmark::State& state) {
  kavro::intake::IntakeState intake;
  for (auto _ : state) {
    UniqueFd fd(::open(files().picked().c_str(), O_RDONLY | O_CLOEXEC));
    auto read = kavro::intake::read_attachment_hashing(fd.get(), kPickedBytes, nullptr,
                                                       {intake, "chat", "picked.bin", kPickedBytes});
    if (!read) state.SkipWithError(read.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPickedBytes));
}

void BM_Sha256sum(benchmark::State& state) {
  for (auto _ : state) {
    kavro::common::ChildSpec spec;
    spec.program = "/usr/bin/sha256sum";
    spec.args = {files().picked().string()};
    spec.env = {"PATH=/usr/bin:/bin"};
    spec.stdout_spec = {kavro::common::OutputMode::Capture, 4096};
    spec.time_limit = std::chrono::minutes(5);
    auto result = kavro::common::run_child(spec);
    if (!result || result->end != kavro::common::ChildEnd::Exited) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPickedBytes));
}

// A tool run on the picked file, its output discarded.
bool run_tool(const std::string& program, std::vector<std::string> args) {
  kavro::common::ChildSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  spec.stdout_spec = {kavro::common::OutputMode::Capture, 4096};
  spec.time_limit = std::chrono::minutes(5);
  auto result = kavro::common::run_child(spec);
  return result && result->end == kavro::common::ChildEnd::Exited;
}

// The whole pick of the 500 MB file into a chat: it stays local as a verified descriptor.
void BM_PickAttachment(benchmark::State& state) {
  auto intake = kavro::intake::intake_reference_registry_load(files().storage());
  for (auto _ : state) {
    auto cancel = kavro::intake::intake_begin_chat_ingest(*intake, "chat");
    if (!cancel) {
      state.SkipWithError(cancel.error().c_str());
      break;
    }
    auto picked = kavro::intake::intake_pick_ingest(*intake, "chat", {files().picked().string()}, *cancel);
    if (!picked) state.SkipWithError(picked.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPickedBytes));
}

// The local analysis of the picked 500 MB text file: its verifying read and its scan.
void BM_LocalAnalysisText(benchmark::State& state) {
  auto intake = kavro::intake::intake_reference_registry_load(files().storage());
  auto cancel = kavro::intake::intake_begin_chat_ingest(*intake, "chat");
  auto picked = cancel ? kavro::intake::intake_pick_ingest(*intake, "chat", {files().picked().string()}, *cancel)
                       : std::unexpected(cancel.error());
  if (!picked) {
    state.SkipWithError(picked.error().c_str());
    return;
  }
  const std::string id = picked->front().id;
  for (auto _ : state) {
    auto analysed = kavro::intake::intake_run_local_analysis(*intake, "chat", id, "text", kavro::common::make_cancel_flag());
    if (!analysed) state.SkipWithError(analysed.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPickedBytes));
}

void BM_WcLm(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_tool("/usr/bin/wc", {"-lm", files().picked().string()})) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPickedBytes));
}

void BM_ScanLocalText(benchmark::State& state) {
  kavro::intake::IntakeState intake;
  for (auto _ : state) {
    UniqueFd fd(::open(files().text().c_str(), O_RDONLY | O_CLOEXEC));
    auto scanned = kavro::intake::scan_local_text(fd.get(), kTextBytes, nullptr, {intake, "chat", "notas.txt"});
    if (!scanned) state.SkipWithError(scanned.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

// A DOCX whose document part holds paragraphs of formatted runs up to 2,000,000 bytes (and
// about 90,000 bytes of text, within the extraction's limit).
std::string large_docx() {
  std::string body = R"(<w:document xmlns:w="w"><w:body>)";
  const std::string paragraph =
      R"(<w:p><w:pPr><w:jc w:val="both"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val="24"/></w:rPr><w:t>Año</w:t></w:r>)"
      R"(<w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve"> 7</w:t></w:r></w:p>)";
  while (body.size() + paragraph.size() + 32 < 2'000'000) body += paragraph;
  body += "</w:body></w:document>";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, body.data(), body.size(), 0), 0);
  zip_close(archive);
  zip_stat_t stat;
  zip_source_stat(target, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(target);
  zip_source_read(target, bytes.data(), bytes.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return bytes;
}

void BM_OfficeExtractDocx(benchmark::State& state) {
  const std::string package = large_docx();
  for (auto _ : state) {
    auto text = kavro::intake::office_extract_text(package, "docx");
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2'000'000);
  state.SetLabel("XML bytes of the part");
}

}  // namespace

BENCHMARK(BM_ReadAttachmentHashing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PickAttachment)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LocalAnalysisText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WcLm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ScanLocalText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OfficeExtractDocx)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
