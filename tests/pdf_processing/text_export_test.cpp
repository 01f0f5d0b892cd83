// PDF documents made from text by the real worker, read back by Debian's pdftotext; the text's
// screening; and documents that a scripted worker describes wrongly.
#include "pdf_processing/text_export.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "common/base64.hpp"
#include "pdf_test_support.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::expected<std::string, std::string> export_text(const PdfRuntime& runtime, std::string_view text,
                                                    std::string_view title) {
  std::atomic<bool> clear{false};
  return pdf_export_from_text(runtime, text, title, clear);
}

// A runtime that is never reached: a text that is refused gives its own code, not this one.
PdfRuntime unreachable_runtime() {
  return PdfRuntime{std::unexpected(std::string("RUNTIME_REACHED")), "", testing::kPython, nullptr};
}

TEST(TextExportTest, TheDocumentReadsBackWithItsAccentsThroughPdftotext) {
  const std::string text =
      "Resumen del año\n\nLa acción del niño en el ñandú: «citas», über, Œuvre, 10 € y 5 ≤ 7.\n"
      "Una línea muy larga que tiene que partirse en varias porque no cabe en el ancho de una página A4 con "
      "sus márgenes, y que aun así se lee entera y en orden.\n\tCon sangría.";
  auto document = export_text(testing::built_runtime(), text, "Informe de acción");
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_TRUE(document->starts_with("%PDF-"));
  testing::TempDir folder;
  testing::write_file(folder / "informe.pdf", *document);
  const std::string read = testing::pdftotext(folder / "informe.pdf");
  for (const char* expected : {"Informe de acción", "Resumen del año", "La acción del niño en el ñandú: «citas», über, Œuvre, 10 € y 5 ≤ 7.",
                               "y que aun así se lee entera y en orden.", "Con sangría."}) {
    EXPECT_NE(read.find(expected), std::string::npos) << expected << "\n---\n" << read;
  }
}

TEST(TextExportTest, TheLimitsAndTheScreeningComeBeforeTheRuntime) {
  std::string two_byte_title;
  for (int i = 0; i < 121; ++i) two_byte_title += "ñ";
  struct Case {
    std::string name;
    std::string text;
    std::string title;
  };
  const Case refused[] = {
      {"text one byte over", std::string(kExportTextMaxBytes + 1, 'a'), "t"},
      {"title of 121 two-byte letters", "texto", two_byte_title},
      {"title of 241 bytes", "texto", std::string(241, 't')},
      {"an API key", "la clave: api_key=abc123", "t"},
      {"a private key", "-----BEGIN RSA PRIVATE KEY-----\nMII", "t"},
      {"a GitHub token", "token ghp_abcdefghij", "t"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(export_text(unreachable_runtime(), c.text, c.title).error(), "PDF_EXPORT_TEXT_REJECTED") << c.name;
  }
  // At the limits, and with secret-like words only in the title, the runtime is reached.
  EXPECT_EQ(export_text(unreachable_runtime(), std::string(kExportTextMaxBytes, 'a'), std::string(240, 't')).error(),
            "RUNTIME_REACHED");
  EXPECT_EQ(export_text(unreachable_runtime(), "texto", "password=x").error(), "RUNTIME_REACHED");
  EXPECT_EQ(export_text(unreachable_runtime(), "", "").error(), "RUNTIME_REACHED");
}

TEST(TextExportTest, ATextAtTheLimitBecomesADocumentUnderItsSizeLimit) {
  std::string text;
  while (text.size() + 9 <= kExportTextMaxBytes) text += text.size() % 900 == 0 ? "párrafo\n" : "palabras ";
  text.resize(kExportTextMaxBytes, 'x');
  auto document = export_text(testing::built_runtime(), text, std::string(240, 'T'));
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_LE(document->size(), kExportDocumentMaxBytes);
}

TEST(TextExportTest, ADocumentTheWorkerDescribesWronglyIsRefused) {
  const std::string make = R"(
import base64, hashlib
PDF = b"%PDF-1.4 scripted"
def describe(document, **changes):
    result = {"pdf_base64": base64.b64encode(document).decode(), "bytes": len(document),
              "sha256": hashlib.sha256(document).hexdigest(), "integrity": "PDF_REOPENED_AND_TEXT_READ"}
    result.update(changes)
    reply(result)
)";
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"a true description", "describe(PDF)", ""},
      {"no bytes", "reply({'bytes': 5})", "PDF_OUTPUT_BYTES_MISSING"},
      {"bytes not a text", "describe(PDF, pdf_base64=5)", "PDF_OUTPUT_BYTES_MISSING"},
      {"padding missing", "describe(PDF, pdf_base64=base64.b64encode(PDF).decode().rstrip('='))",
       "PDF_OUTPUT_ENCODING_INVALID"},
      {"URL alphabet", "describe(b'%PDF-\\xfb\\xff', pdf_base64=base64.urlsafe_b64encode(b'%PDF-\\xfb\\xff').decode())",
       "PDF_OUTPUT_ENCODING_INVALID"},
      {"over four million bytes", "describe(b'%PDF-' + b'0' * 3999996)", "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"size off by one", "describe(PDF, bytes=len(PDF) + 1)", "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"size as a text", "describe(PDF, bytes=str(len(PDF)))", "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"digest in capitals", "describe(PDF, sha256=hashlib.sha256(PDF).hexdigest().upper())",
       "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"not read back", "describe(PDF, integrity='PDF_WRITTEN')", "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"not a PDF", "describe(b'%PS-1 scripted')", "PDF_OUTPUT_INTEGRITY_INVALID"},
      {"too short", "describe(b'%PDF')", "PDF_OUTPUT_INTEGRITY_INVALID"},
  };
  for (const Case& c : cases) {
    testing::RuntimeFolder folder({{"worker.py", testing::scripted_worker(make + c.body)}});
    auto document = export_text(folder.runtime(), "texto", "título");
    if (c.error.empty()) {
      ASSERT_TRUE(document.has_value()) << c.name << ": " << document.error();
      EXPECT_EQ(*document, "%PDF-1.4 scripted");
    } else {
      ASSERT_FALSE(document.has_value()) << c.name;
      EXPECT_EQ(document.error(), c.error) << c.name;
    }
  }
}

TEST(Base64Test, OnlyTheCanonicalPaddedTextIsRead) {
  for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                            std::string("\0\xff\xfe\x01", 4)}) {
    EXPECT_EQ(common::base64_decode_strict(common::base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(common::base64_encode("ab"), "YWI=");
  for (const char* bad : {"YWI", "YW==", "YWJ=", "YWI=\n", "Y WI=", "YW=I", "====", "YQ=", "_-8=", "YWI==="}) {
    EXPECT_FALSE(common::base64_decode_strict(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kavro::pdf_processing
