// Text extraction from PDF files the tests make, through the real worker the build wrote, and
// the checks around it: names, sizes, headers, digests, protected documents, and receipts that
// a scripted worker gets wrong.
#include "pdf_processing/text_extraction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "common/unique_fd.hpp"
#include "pdf_processing/compiled_manifest.hpp"
#include "pdf_test_support.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::write_file;

class TextExtractionTest : public ::testing::Test {
 protected:
  TextExtractionTest() : root_(fs::canonical(folder_.path())) {}

  std::expected<json, std::string> extract(std::string_view relative,
                                           const std::optional<std::string>& expected = std::nullopt) {
    std::atomic<bool> clear{false};
    return pdf_extract_pinned(testing::built_runtime(), root_.string(), relative, clear, expected);
  }

  TempDir folder_;
  fs::path root_;
};

TEST_F(TextExtractionTest, ReadsEveryPagesTextWithItsAccentsAndProvesWhichFileItRead) {
  fs::create_directories(root_ / "informes");
  const fs::path pdf = root_ / "informes" / "Año 2025.PDF";
  testing::make_pdf(pdf, {"Informe anual: acción, niño, über", "Segunda página\ncon dos líneas", "Fin — «tercera»"});
  const std::string bytes = testing::read_file(pdf);

  auto result = extract("informes/Año 2025.PDF", common::sha256_hex(bytes));
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string text = (*result)["text"];
  EXPECT_NE(text.find("Informe anual: acción, niño, über"), std::string::npos) << text;
  EXPECT_NE(text.find("Segunda página\ncon dos líneas"), std::string::npos) << text;
  EXPECT_NE(text.find("Fin — «tercera»"), std::string::npos) << text;
  EXPECT_EQ((*result)["coverage"], "COMPLETE");
  EXPECT_EQ((*result)["pages"], 3);
  EXPECT_EQ((*result)["source_path"], "informes/Año 2025.PDF");
  EXPECT_EQ((*result)["source_sha256"], common::sha256_hex(bytes));
  EXPECT_EQ((*result)["source_bytes"], bytes.size());
  EXPECT_EQ((*result)["runtime_manifest_sha256"], common::sha256_hex(compiled_runtime_manifest()));
  EXPECT_EQ((*result)["resource_limits"], pdf_resource_limits());
}

TEST_F(TextExtractionTest, ALongDocumentGivesItsFirstTextUpToTheLimitMarkedPartial) {
  std::vector<std::string> pages;
  for (int page = 0; page < 100; ++page) {
    std::string lines;
    for (int line = 0; line < 70; ++line) lines += "Página " + std::to_string(page) + ", línea con acentos y más texto\n";
    pages.push_back(lines);
  }
  testing::make_pdf(root_ / "largo.pdf", pages);
  auto result = extract("largo.pdf");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["coverage"], "PARTIAL_BOUNDED_PDF_EXTRACTION");
  EXPECT_EQ((*result)["pages"], 100);
  EXPECT_LT((*result)["pages_read"], 100);
  const std::string text = (*result)["text"];
  EXPECT_LE(text.size(), kExtractedTextMaxBytes);
  EXPECT_GT(text.size(), kExtractedTextMaxBytes - 8);
  EXPECT_TRUE(text.starts_with("Página 0, línea")) << text.substr(0, 40);
}

TEST_F(TextExtractionTest, FilesThatAreNotReadablePdfsAreRefusedWithTheirCodes) {
  testing::make_pdf(root_ / "protegido.pdf", {"Confidencial"}, "clave");
  testing::make_pdf(root_ / "page.pdf", {"Texto"});
  const std::string whole = testing::read_file(root_ / "page.pdf");
  write_file(root_ / "sin-cabecera.pdf", whole.substr(whole.find('\n') + 1));
  write_file(root_ / "informe.pdf.txt", whole);
  write_file(root_ / "informe", whole);
  write_file(root_ / "vacío.pdf", "");
  write_file(root_ / "sin-guion.pdf", "%PDF1.4\n");
  write_file(root_ / "roto.pdf", "%PDF-1.7\nno es un documento\n");
  testing::make_pdf(root_ / "clave.pdf", {"-----BEGIN PRIVATE KEY-----"});
  {
    common::UniqueFd big(::open((root_ / "enorme.pdf").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::ftruncate(big.get(), static_cast<off_t>(kSourceMaxBytes) + 1), 0);  // sparse: nothing is read
  }
  fs::create_symlink(root_ / "page.pdf", root_ / "enlace.pdf");
  struct Case {
    std::string relative;
    std::string error;
    std::string sentence;
  };
  const Case cases[] = {
      {"protegido.pdf", "PDF_WORKER_REJECTED: ENCRYPTED", "Ese PDF está protegido"},
      {"sin-cabecera.pdf", "PDF_HEADER_INVALID", "No se pudo extraer texto de ese PDF"},
      {"vacío.pdf", "PDF_HEADER_INVALID", "No se pudo extraer texto de ese PDF"},
      {"sin-guion.pdf", "PDF_HEADER_INVALID", "No se pudo extraer texto de ese PDF"},
      {"informe.pdf.txt", "PDF_EXTENSION_REQUIRED", "No se pudo extraer texto de ese PDF"},
      {"informe", "PDF_EXTENSION_REQUIRED", "No se pudo extraer texto de ese PDF"},
      {"roto.pdf", "PDF_WORKER_REJECTED: PDF_PARSE_FAILED", "No se pudo extraer texto de ese PDF"},
      {"clave.pdf", "PDF_EXTRACTION_RECEIPT_INVALID_OR_SENSITIVE", "No se pudo extraer texto de ese PDF"},
      {"enorme.pdf", "PDF_SOURCE_SIZE_LIMIT_500000000", "No se pudo extraer texto de ese PDF"},
      {"enlace.pdf", "LINK_DENIED", "No se pudo extraer texto de ese PDF"},
      {"../fuera.pdf", "PATH_DENIED", "No se pudo extraer texto de ese PDF"},
  };
  for (const Case& c : cases) {
    auto result = extract(c.relative);
    ASSERT_FALSE(result.has_value()) << c.relative;
    EXPECT_EQ(result.error(), c.error) << c.relative;
    EXPECT_EQ(pdf_failure_text(result.error()), c.sentence) << c.relative;
  }
}

TEST_F(TextExtractionTest, ADocumentLockedOnlyAgainstChangesIsRead) {
  testing::make_pdf(root_ / "solo-lectura.pdf", {"Se puede leer"}, "", "propietario");
  auto result = extract("solo-lectura.pdf");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_NE((*result)["text"].get<std::string>().find("Se puede leer"), std::string::npos);
}

TEST_F(TextExtractionTest, AFileChangedSinceItWasChosenOrACancelledRunStopsBeforeTheWorker) {
  testing::make_pdf(root_ / "doc.pdf", {"Texto"});
  const std::string chosen = common::sha256_hex("the bytes the person chose");
  EXPECT_EQ(extract("doc.pdf", chosen).error(), "PDF_SELECTED_SOURCE_HASH_CHANGED");
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(pdf_extract_pinned(testing::built_runtime(), root_.string(), "doc.pdf", cancelled, std::nullopt).error(),
            "PDF_CANCELLED_BEFORE_DISPATCH");
  testing::TickingClock slow(std::chrono::seconds(31));
  std::atomic<bool> clear{false};
  const auto timed_out = pdf_extract_pinned(testing::built_runtime(&slow), root_.string(), "doc.pdf", clear, std::nullopt);
  EXPECT_EQ(timed_out.error(), "PDF_SOURCE_HASH_TIMEOUT");
  EXPECT_EQ(pdf_failure_text(timed_out.error()), "El PDF tardó demasiado en leerse");
}

TEST_F(TextExtractionTest, ARootThatIsALinkIsRefused) {
  fs::create_directories(root_ / "real");
  testing::make_pdf(root_ / "real" / "doc.pdf", {"Texto"});
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  std::atomic<bool> clear{false};
  EXPECT_EQ(pdf_extract_pinned(testing::built_runtime(), (root_ / "alias").string(), "doc.pdf", clear, std::nullopt)
                .error(),
            "PDF_SOURCE_ROOT_LINK_DENIED");
  EXPECT_EQ(pdf_extract_pinned(testing::built_runtime(), (root_ / "nada").string(), "doc.pdf", clear, std::nullopt)
                .error(),
            "PDF_SOURCE_ROOT_LINK_DENIED");
}

TEST(ExtractionReceiptTest, AReceiptForOtherBytesOrWithUnsafeTextIsRefused) {
  auto worker = [&](std::string size, std::string sha, std::string text) {
    return testing::scripted_worker("SIZE = " + size + "\nTEXT = " + text + "\n" +
                                    "reply({'source_sha256': " + sha + ", 'source_bytes': SIZE, 'text': TEXT})");
  };
  const std::string size = "os.path.getsize(REQUEST['file'])";
  const std::string sha = "REQUEST['sha256']";
  struct Case {
    std::string name;
    std::string worker;
    bool accepted;
  };
  const Case cases[] = {
      {"text of exactly the limit", worker(size, sha, "'a' * 262144"), true},
      {"text one byte over", worker(size, sha, "'a' * 262145"), false},
      {"a private key", worker(size, sha, "'-----BEGIN PRIVATE KEY-----'"), false},
      {"an API key", worker(size, sha, "'api_key=abc'"), false},
      {"size as a text", worker("str(" + size + ")", sha, "'x'"), false},
      {"size off by one", worker(size + " + 1", sha, "'x'"), false},
      {"digest in capitals", worker(size, sha + ".upper()", "'x'"), false},
      {"text not a text", worker(size, sha, "['x']"), false},
  };
  TempDir folder;
  const fs::path root = fs::canonical(folder.path());
  write_file(root / "doc.pdf", "%PDF-1.4 any bytes");
  for (const Case& c : cases) {
    testing::RuntimeFolder runtime({{"worker.py", c.worker}});
    std::atomic<bool> clear{false};
    auto result = pdf_extract_pinned(runtime.runtime(), root.string(), "doc.pdf", clear, std::nullopt);
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ((*result)["text"].get<std::string>().size(), 262'144u);
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), "PDF_EXTRACTION_RECEIPT_INVALID_OR_SENSITIVE") << c.name;
    }
  }
}

// The sentence follows the code as a whole: a refusal the worker never writes says nothing of a
// time-out or a protected file because a word of one appears in it.
TEST(PdfFailureTextTest, EachCodeHasItsSentence) {
  constexpr std::string_view kSlow = "El PDF tardó demasiado en leerse";
  constexpr std::string_view kProtected = "Ese PDF está protegido";
  constexpr std::string_view kOther = "No se pudo extraer texto de ese PDF";
  const struct {
    std::string_view code;
    std::string_view sentence;
  } cases[] = {
      {"PDF_WORKER_TIMEOUT", kSlow},
      {"PDF_SOURCE_HASH_TIMEOUT", kSlow},
      {"PDF_WORKER_REJECTED: WORK_TIMEOUT", kSlow},
      {"PDF_WORKER_REJECTED: ENCRYPTED", kProtected},
      {"PDF_WORKER_REJECTED: ENCRYPTED_TIMEOUT", kOther},
      {"PDF_WORKER_REJECTED: PDF_PARSE_FAILED", kOther},
      {"PDF_WORKER_REJECTED: WORK_TIMEOUT_LATER", kOther},
      {"WORK_TIMEOUT", kOther},
      {"PDF_WORKER_CANCELLED", kOther},
      {"PDF_HEADER_INVALID", kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_failure_text(c.code), c.sentence) << c.code;
}

}  // namespace
}  // namespace kavro::pdf_processing
