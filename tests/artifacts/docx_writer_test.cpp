#include "artifacts/docx_body.hpp"
#include "artifacts/docx_writer.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "artifacts/document_readers.hpp"
#include "artifacts/zip_memory.hpp"
#include "local/temp_tree.hpp"
#include "support/temp_dir.hpp"

namespace kavro::artifacts {
namespace {

using local::testing::TempTree;

constexpr std::string_view kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kTail =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr></w:body></w:document>)";
constexpr std::string_view kBase = R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/>)";
constexpr std::string_view kEmptyParagraph = R"(<w:p><w:pPr><w:spacing w:after="120"/></w:pPr></w:p>)";

std::string base_run(std::string_view text, std::string_view added = {}) {
  return "<w:r><w:rPr>" + std::string(kBase) + std::string(added) + R"(</w:rPr><w:t xml:space="preserve">)" +
         std::string(text) + "</w:t></w:r>";
}

std::string paragraph(std::string_view runs) {
  return R"(<w:p><w:pPr><w:spacing w:after="120"/></w:pPr>)" + std::string(runs) + "</w:p>";
}

std::string body(std::string_view text) {
  auto xml = docx_document_xml(text);
  if (!xml) return "error " + xml.error();
  EXPECT_TRUE(xml->starts_with(kHead) && xml->ends_with(kTail)) << text;
  return xml->substr(kHead.size(), xml->size() - kHead.size() - kTail.size());
}

TEST(DocxBody, LineFormsBecomeParagraphsHeadingsBulletsAndRuns) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", std::string(kEmptyParagraph)},
      {"a\nb\n", paragraph(base_run("a")) + paragraph(base_run("b")) + std::string(kEmptyParagraph)},
      {"a\r\r\nb", paragraph(base_run("a")) + paragraph(base_run("b"))},
      {"   word", paragraph(base_run("   word"))},
      {"#", paragraph(base_run("#"))},
      {"##x", paragraph(base_run("##x"))},
      {"#### four", paragraph(base_run("#### four"))},
      {"1. item", paragraph(base_run("1. item"))},
      {"# ", R"(<w:p><w:pPr><w:spacing w:before="240" w:after="160"/></w:pPr></w:p>)"},
      {"### Word",
       R"(<w:p><w:pPr><w:spacing w:before="160" w:after="80"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:b/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">Word</w:t></w:r></w:p>)"},
      {"   - item",
       R"(<w:p><w:pPr><w:spacing w:after="60"/><w:ind w:left="360" w:hanging="240"/></w:pPr>)" + base_run("\xE2\x80\xA2 ") +
           base_run("item") + "</w:p>"},
      {"x **y** `z` w",
       paragraph(base_run("x ") + base_run("y", "<w:b/>") + base_run(" ") +
                 base_run("z", R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/><w:color w:val="1F4E79"/>)") +
                 base_run(" w"))},
      {"a ** b", paragraph(base_run("a ** b"))},
      {"a ` b", paragraph(base_run("a ` b"))},
      {"**`c`**", paragraph(base_run("`c`", "<w:b/>"))},
      {"```", paragraph(base_run("`"))},
      {"<&>", paragraph(base_run("&lt;&amp;&gt;"))},
      {"a\x0B", "error DOCX_INVALID_XML_CHARACTER"},
      {"| a | b |\n| a\x0Bb |", "error DOCX_INVALID_XML_CHARACTER"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.expected) << c.text;
}

TEST(DocxBody, PipeLinesMakeTablesWithAShadedBoldHeaderRow) {
  const std::string xml = body("| A | B |\n|---|:-:|\n| 1 |\nplain\n| C |");
  // Two tables of one grid each: two columns of 4680 and then one of 9360.
  EXPECT_NE(xml.find(R"(<w:gridCol w:w="4680"/><w:gridCol w:w="4680"/></w:tblGrid>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<w:gridCol w:w="9360"/></w:tblGrid>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<w:shd w:val="clear" w:color="auto" w:fill="E8EEF7"/></w:tcPr><w:p><w:pPr><w:spacing w:before="40" w:after="40"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:b/></w:rPr><w:t xml:space="preserve">A</w:t>)"),
            std::string::npos);
  // The short row gets an empty second cell; every table ends with the spacing paragraph.
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">1</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w="4680" w:type="dxa"/></w:tcPr><w:p><w:pPr><w:spacing w:before="40" w:after="40"/></w:pPr></w:p></w:tc></w:tr></w:tbl>)" +
                     std::string(kEmptyParagraph)),
            std::string::npos);
  EXPECT_EQ(body("|---|\nx"), paragraph(base_run("x")));
}

// A Markdown link shows as its words followed by its address, wherever a line form puts it; code
// spans and what is not a whole link stay as written.
TEST(DocxBody, LinksShowTheirWordsFollowedByTheirAddress) {
  struct Case {
    std::string text;
    std::string expected;
  };
  constexpr std::string_view code = R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/><w:color w:val="1F4E79"/>)";
  const std::string bullet = R"(<w:p><w:pPr><w:spacing w:after="60"/><w:ind w:left="360" w:hanging="240"/></w:pPr>)" +
                             base_run("\xE2\x80\xA2 ");
  const Case cases[] = {
      {"Según la fuente ([guía](https://news.example/a)).",
       paragraph(base_run("Según la fuente (guía (https://news.example/a)).", {}))},
      {"[https://news.example/a](https://news.example/a) y [](https://news.example/b)",
       paragraph(base_run("https://news.example/a y https://news.example/b"))},
      {"![plano](plano.png)", paragraph(base_run("plano (plano.png)"))},
      {"[Río](https://es.example/wiki/Río_(Chile)), [t](<https://x.example/a b> \"Título\")",
       paragraph(base_run("Río (https://es.example/wiki/Río_(Chile)), t (https://x.example/a b)"))},
      {"[**guía**](https://news.example/a)",
       paragraph(base_run("guía", "<w:b/>") + base_run(" (https://news.example/a)"))},
      {"`[a](b)` y [c](d)", paragraph(base_run("[a](b)", code) + base_run(" y c (d)"))},
      {"[a] (b), [sin cerrar](https://x.example, [](), [[a](b)",
       paragraph(base_run("[a] (b), [sin cerrar](https://x.example, [](), [a (b)"))},
      {"- [guía](https://news.example/a)", bullet + base_run("guía (https://news.example/a)") + "</w:p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.expected) << c.text;
  EXPECT_NE(body("| Fuente |\n|---|\n| [guía](https://news.example/a) |").find(">guía (https://news.example/a)</w:t>"),
            std::string::npos);
}

// python-docx reads back the paragraphs and the table; the zip entries carry the fixed settings.
constexpr const char* kReadDocx = R"(
import docx, json, sys, zipfile
d = docx.Document(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({
  "paragraphs": [p.text for p in d.paragraphs],
  "bold": [r.text for p in d.paragraphs for r in p.runs if r.bold],
  "table": [[c.text for c in row.cells] for t in d.tables for row in t.rows],
  "entries": [[i.filename, list(i.date_time), i.external_attr >> 16, i.compress_type] for i in z.infolist()],
}))
)";

TEST(DocxWriter, WritesANewVerifiedDocumentThatWordReadersOpen) {
  TempTree tree;
  tree.mkdir("out");
  const std::string text =
      "# Informe de pruebas\n\nResultado **verificado** con `ctest`.\n- Primera mejora\n| Caso | Estado |\n|---|---|\n| "
      "Lectura | correcta |\n";
  auto receipt = write_docx_document(tree.root(), "out/informe.docx", text);
  ASSERT_TRUE(receipt) << receipt.error();
  const std::string bytes = tree.read("out/informe.docx");
  EXPECT_EQ(receipt->dump(),
            nlohmann::json({{"path", "out/informe.docx"},
                            {"format", "DOCX"},
                            {"mime_type", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                            {"bytes", bytes.size()},
                            {"sha256", (*receipt)["sha256"]},
                            {"readback", "MATCH"},
                            {"integrity", "ZIP_CRC_AND_XML_VERIFIED"},
                            {"package_parts", {"[Content_Types].xml", "_rels/.rels", "word/document.xml"}},
                            {"created_new", true},
                            {"content_semantics", "PARAGRAPHS_WITH_HEADINGS_LISTS_EMPHASIS"},
                            {"word_application_open", "NOT_VERIFIED"}})
                .dump());
  EXPECT_EQ(testing::permission_bits(tree.path("out/informe.docx")), 0600);

  const auto read = nlohmann::json::parse(testing::python(kReadDocx, {tree.path("out/informe.docx")}));
  EXPECT_EQ(read["paragraphs"][0], "Informe de pruebas");
  EXPECT_EQ(read["paragraphs"][2], "Resultado verificado con ctest.");
  EXPECT_EQ(read["paragraphs"][3], "\xE2\x80\xA2 Primera mejora");
  EXPECT_EQ(read["bold"], nlohmann::json({"Informe de pruebas", "verificado"}));
  EXPECT_EQ(read["table"], nlohmann::json::array({{"Caso", "Estado"}, {"Lectura", "correcta"}}));
  for (const auto& entry : read["entries"]) {
    EXPECT_EQ(entry[1], nlohmann::json({1980, 1, 1, 0, 0, 0})) << entry;
    EXPECT_EQ(entry[2], 0100600) << entry;
    EXPECT_EQ(entry[3], 8) << entry;  // deflate
  }

  // The same text again: the same bytes under a new name; the taken name is refused as it stands.
  auto again = write_docx_document(tree.root(), "out/copia.docx", text);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["sha256"], (*receipt)["sha256"]);
  EXPECT_EQ(tree.read("out/copia.docx"), bytes);
  EXPECT_EQ(write_docx_document(tree.root(), "out/informe.docx", "otro").error(), "DOCX_CREATE_DENIED_OR_ALREADY_EXISTS");
  EXPECT_EQ(tree.read("out/informe.docx"), bytes);

  const std::filesystem::path pdf = testing::libreoffice_pdf(tree.path("out/informe.docx"), tree.root());
  const std::string shown = testing::pdf_text(pdf);
  EXPECT_NE(shown.find("Informe de pruebas"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Lectura"), std::string::npos) << shown;
  testing::keep_first_page(pdf, "docx-informe");
}

// A research report's citations read, in Word, as words and addresses: no link syntax is left in
// any paragraph or cell.
TEST(DocxWriter, AReportsLinksReadAsTheirWordsAndAddressesInWordReaders) {
  TempTree tree;
  const std::string text =
      "# Informe\n\nLa demanda creció ([guía](https://news.example/a)).\n- Ver [datos](https://data.example/b?x=1&y=2)\n"
      "| Fuente | Enlace |\n|---|---|\n| Prensa | [nota](https://news.example/c) |\n";
  ASSERT_TRUE(write_docx_document(tree.root(), "informe.docx", text));
  const auto read = nlohmann::json::parse(testing::python(kReadDocx, {tree.path("informe.docx")}));
  EXPECT_EQ(read["paragraphs"][2], "La demanda creció (guía (https://news.example/a)).");
  EXPECT_EQ(read["paragraphs"][3], "\xE2\x80\xA2 Ver datos (https://data.example/b?x=1&y=2)");
  EXPECT_EQ(read["table"], nlohmann::json::array({{"Fuente", "Enlace"}, {"Prensa", "nota (https://news.example/c)"}}));
  EXPECT_EQ(read.dump().find("]("), std::string::npos) << read.dump();
}

TEST(DocxWriter, RefusesBadTextOrPathsWithTheirCodesAndWritesNothing) {
  TempTree tree;
  struct Case {
    std::string relative;
    std::string text;
    std::string code;
  };
  const Case cases[] = {
      {"a.docx", std::string(kDocxTextMaxBytes + 1, 'a'), "DOCX_TEXT_SIZE_LIMIT"},
      {"../a.docx", "-----BEGIN RSA PRIVATE KEY-----", "DOCX_SENSITIVE_CONTENT_BLOCKED"},
      {"a.docx", "x\x01y", "DOCX_INVALID_XML_CHARACTER"},
      {"a.DOCX", "texto", "DOCX_EXTENSION_REQUIRED"},
      {"token.docx", "texto", "DOCX_PATH_DENIED"},
      {"missing/a.docx", "texto", "LINK_DENIED"},
  };
  for (const Case& c : cases) {
    auto receipt = write_docx_document(tree.root(), c.relative, c.text);
    ASSERT_FALSE(receipt) << c.code;
    EXPECT_EQ(receipt.error(), c.code);
  }
  EXPECT_TRUE(std::filesystem::is_empty(tree.root()));
  // The largest text allowed is written.
  EXPECT_TRUE(write_docx_document(tree.root(), "max.docx", std::string(kDocxTextMaxBytes, 'a')));
}

TEST(DocxWriter, ThePackageCheckRefusesExtraEntriesTypeDeclarationsAndTwoRoots) {
  auto body = docx_document_xml("hola");
  ASSERT_TRUE(body);
  auto good = docx_package(*body);
  ASSERT_TRUE(good);
  EXPECT_TRUE(verify_docx_package(*good, *body));

  auto reader = ZipMemoryReader::open(*good);
  ASSERT_TRUE(reader);
  const std::string types = reader->read(*reader->find("[Content_Types].xml"), 1 << 20).value();
  const std::string rels = reader->read(*reader->find("_rels/.rels"), 1 << 20).value();
  const std::string two_roots = *body + "<extra/>";
  const std::string with_dtd = "<!DOCTYPE w>" + *body;
  auto fourth = zip_write_entries({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", *body},
                                   {"x.xml", "<x/>"}});
  auto dtd = zip_write_entries({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", with_dtd}});
  auto roots = zip_write_entries({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", two_roots}});
  EXPECT_EQ(verify_docx_package(*fourth, *body).error(), "DOCX_PART_COUNT_INVALID");
  EXPECT_EQ(verify_docx_package(*dtd, with_dtd).error(), "DOCX_XML_DTD_DENIED");
  EXPECT_EQ(verify_docx_package(*roots, two_roots).error(), "DOCX_XML_STRUCTURE_INVALID");
  EXPECT_EQ(verify_docx_package("not a zip", *body).error(), "DOCX_ZIP_INVALID");
  EXPECT_EQ(verify_docx_package(*good, *body + " ").error(), "DOCX_CONTENT_READBACK_MISMATCH");
}

}  // namespace
}  // namespace kavro::artifacts
