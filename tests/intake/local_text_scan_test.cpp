#include "intake/local_text_scan.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "common/unique_fd.hpp"
#include "intake/published_progress.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

using kavro::testing::TempDir;
using nlohmann::json;

class LocalTextScan : public ::testing::Test {
 protected:
  // Scans `bytes` from a real file whose recorded size is `expected` (the file's own by default).
  std::expected<json, std::string> scan(const std::string& bytes, std::optional<std::uint64_t> expected = {},
                                        common::CancelFlag cancel = common::make_cancel_flag()) {
    kavro::testing::write_file(dir_ / "notas.txt", bytes);
    common::UniqueFd fd(::open((dir_ / "notas.txt").c_str(), O_RDONLY | O_CLOEXEC));
    return scan_local_text(fd.get(), expected.value_or(bytes.size()), cancel, ScanProgress{state_, "chat", "notas.txt"});
  }

  json progress() { return published_progress(state_, "chat"); }

  TempDir dir_;
  IntakeState state_;
};

TEST_F(LocalTextScan, ASmallFileIsExtractedWholeWithItsCounts) {
  EXPECT_EQ(scan("año\nniño").value(), (json{{"bytes_scanned", 10},
                                             {"characters_observed", 8},
                                             {"coverage", "COMPLETE_TEXT_EXTRACTED"},
                                             {"csv_structure", "NOT_INTERPRETED_BY_TEXT_SCANNER"},
                                             {"excerpt_bytes", 10},
                                             {"excerpt_limit_bytes", 262144},
                                             {"json_syntax", "NOT_VALIDATED_BY_TEXT_SCANNER"},
                                             {"lines_observed", 2},
                                             {"semantic_analysis", "NOT_EXECUTED"},
                                             {"text_excerpt", "año\nniño"}}));
  EXPECT_EQ(progress(), (json{{"bytes_read", 10},
                              {"name", "notas.txt"},
                              {"profile", "text"},
                              {"status", "ANALYZING_LOCAL"},
                              {"total_bytes", 10}}));
}

TEST_F(LocalTextScan, LinesCountNewlinesAndAnUnfinishedLastLine) {
  EXPECT_EQ(scan("a\nb").value()["lines_observed"], 2);
  EXPECT_EQ(scan("a\nb\n").value()["lines_observed"], 2);
  EXPECT_EQ(scan("\n").value()["lines_observed"], 1);
  EXPECT_EQ(scan("x").value()["lines_observed"], 1);
}

TEST_F(LocalTextScan, TheExcerptIsBoundedAndEndsOnACharacter) {
  const auto whole = scan(std::string(262'144, 'a')).value();
  EXPECT_EQ(whole["coverage"], "COMPLETE_TEXT_EXTRACTED");
  EXPECT_EQ(whole["excerpt_bytes"], 262'144);

  const auto longer = scan(std::string(300'000, 'b')).value();
  EXPECT_EQ(longer["coverage"], "FULL_LOCAL_SCAN_BOUNDED_PREFIX_EXCERPT");
  EXPECT_EQ(longer["bytes_scanned"], 300'000);
  EXPECT_EQ(longer["excerpt_bytes"], 262'144);

  // The 262,144th byte falls inside "é": the excerpt stops before it.
  const auto cut = scan(std::string(262'143, 'c') + "é" + "tail").value();
  EXPECT_EQ(cut["excerpt_bytes"], 262'143);
  EXPECT_EQ(cut["characters_observed"], 262'143 + 1 + 4);
}

TEST_F(LocalTextScan, ACharacterSplitByAChunkBoundaryCountsOnce) {
  // "ñ" takes bytes 65,535 and 65,536: the first chunk ends inside it.
  const auto result = scan(std::string(65'535, 'x') + "ñ" + "y").value();
  EXPECT_EQ(result["characters_observed"], 65'537);
  EXPECT_EQ(result["bytes_scanned"], 65'538);
}

TEST_F(LocalTextScan, Refusals) {
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> expected;
    const char* error;
  };
  std::string nul_late(10'000'000, 'z');
  nul_late.push_back('\0');
  std::string secret_late(300'000, 'q');
  secret_late += "\npassword=hunter2\n";
  // A marker split across the first chunk boundary.
  std::string secret_split(65'536 - 5, 'k');
  secret_split += "-----BEGIN PRIVATE KEY-----";
  const Case cases[] = {
      {nul_late, {}, "Contenido binario; no se tratará como texto UTF-8"},
      {"caf\xE9 con leche", {}, "Texto debe ser UTF-8"},  // Latin-1
      {"\xC3\x28", {}, "Texto debe ser UTF-8"},
      {"bien\xC3", {}, "Texto incompleto o adjunto cambió"},  // ends inside a character
      {secret_late, {}, "Contenido sensible bloqueado durante el escaneo local"},
      {secret_split, {}, "Contenido sensible bloqueado durante el escaneo local"},
      {"AKIAIOSFODNN7EXAMPLE", {}, "Contenido sensible bloqueado durante el escaneo local"},
      {"creció", 3, "Adjunto cambió durante análisis"},
      {"encogió", 100, "Texto incompleto o adjunto cambió"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.bytes, c.expected).error(), c.error) << c.error;
}

TEST_F(LocalTextScan, StopsWhenCancelledAndGoesOnWithoutProgressWhenItsLockIsPoisoned) {
  const auto cancel = common::make_cancel_flag();
  cancel->store(true);
  EXPECT_EQ(scan("texto", {}, cancel).error(), "Análisis cancelado");
  kavro::testing::poison(state_.progress);
  EXPECT_EQ(scan("texto").value()["bytes_scanned"], 5);
}

}  // namespace
}  // namespace kavro::intake
