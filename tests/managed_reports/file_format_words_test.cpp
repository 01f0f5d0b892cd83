/*
 * Runs tables of sample texts through two word checks: one finds a file name or document format
 * mentioned in a message, the other tests an extension against pdf.
 */
#include "managed_reports/file_format_words.hpp"

#include <gtest/gtest.h>

namespace kavro::managed_reports {
namespace {

TEST(FileFormatWords, TextMentionsFileName) {
  // The singular "presentación" counts and the plural does not; a bare PDF counts and a bare md
  // does not; a web address ending in .pdf is ignored.
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"Quiero el resumen en PDF", true},
      {"guárdalo en informe.md, por favor", true},
      {"prepara una presentación", true},
      {"prepara dos presentaciones", false},
      {"lee https://example.org/paper.pdf y resume", false},
      {"el formato md es sencillo", false},
      {"(Excel)", true},
      {"«datos.CSV»", true},
      {"notes.txt...", true},
      {"uma apresentação", true},
      {"APRESENTAÇÃO", true},
      {"informe\u00A0docx", true},  // split at a no-break space too
      {"archivo.md5", false},
      {"...", false},
      {"", false},
      {"   \n\t ", false},
      {"pdfs", false},
      {"un\xFF.pdf", true},  // a byte that is not UTF-8 inside a word is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_mentions_file_name(c.text), c.expected) << c.text;
  }
}

TEST(FileFormatWords, PdfExtensionCheck) {
  for (const char* pdf : {"pdf", "PDF", "Pdf", "pDf"}) EXPECT_FALSE(pdf_extension_check(pdf)) << pdf;
  // True means "not pdf". The last entry begins with a fullwidth p (U+FF50), which is not treated
  // as the ASCII letter.
  for (const char* other : {"pdfx", "ps", "", "pd", "p df", "\xEF\xBD\x90" "df"}) {
    EXPECT_TRUE(pdf_extension_check(other)) << other;
  }
}

}  // namespace
}  // namespace kavro::managed_reports
