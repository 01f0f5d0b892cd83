#include "intake/office_text.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "common/unique_fd.hpp"
#include "intake/office_package.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

using testing::docx_body;
using testing::Entries;
using testing::slide;
using testing::zip_package;

std::string docx(const std::string& document_xml) { return zip_package({{"word/document.xml", document_xml}}); }

std::string w_document(const std::string& body) {
  return R"(<w:document xmlns:w="w"><w:body>)" + body + "</w:body></w:document>";
}

TEST(OfficeExtractText, DocxRunsEndInASpaceAndParagraphsInANewline) {
  EXPECT_EQ(office_extract_text(docx(docx_body({"Hola", "mundo"})), "docx").value(),
            "\n[word/document.xml]\nHola \nmundo \n");
}

// What each kind of XML event adds to the text.
TEST(OfficeExtractText, EventRules) {
  struct Case {
    const char* body;
    const char* text;  // after the marker line
  };
  const Case cases[] = {
      // Text outside t, f and v is not visible text.
      {"<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>a</w:t></w:r></w:p>", "a \n"},
      // Empty elements add nothing: a tab, a break, an empty paragraph or run text.
      {"<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t/></w:r></w:p><w:p/>", "a \n"},
      // An empty paragraph written with both tags still ends a line.
      {"<w:p></w:p><w:p><w:t xml:space=\"preserve\"> x </w:t></w:p>", "\n x  \n"},
      // The five predefined entities and numeric references resolve in text.
      {"<w:p><w:t>&amp;&lt;&gt;&quot;&apos; &#233;&#xE9;&#x1F600;</w:t></w:p>", "&<>\"' éé😀 \n"},
      // References outside text mode are ignored, known or not.
      {"<w:p>&nbsp;&#0;<w:t>b</w:t></w:p>", "b \n"},
      // Comments, CDATA and processing instructions add nothing and leave text mode on.
      {"<w:p><w:t>a<!-- c --><![CDATA[z]]><?pi x?>b</w:t></w:p>", "ab \n"},
      // An element inside text ends text mode until the next t.
      {"<w:p><w:t>a<w:x>hidden</w:x>after</w:t></w:p>", "a \n"},
      // Attribute values may hold '>' and '/' without ending a tag.
      {"<w:p><w:t a=\"1>/\">q</w:t><w:t b='/>'/></w:p>", "q \n"},
  };
  for (const auto& c : cases) {
    auto text = office_extract_text(docx(w_document(c.body)), "docx");
    ASSERT_TRUE(text.has_value()) << c.body << ": " << text.error();
    EXPECT_EQ(*text, std::string("\n[word/document.xml]\n") + c.text) << c.body;
  }
}

TEST(OfficeExtractText, RefusesWhatTheReaderMustNotAccept) {
  struct Case {
    std::string xml;
    const char* error;
  };
  const Case cases[] = {
      {R"(<?xml version="1.0"?><!DOCTYPE w:document><w:document><w:t>a</w:t></w:document>)", "DTD no permitido"},
      {R"(<!DOCTYPE d [<!ENTITY e "boom">]><d><t>&e;</t></d>)", "DTD no permitido"},
      {"<d><t>&nbsp;</t></d>", "Entidad XML no compatible"},
      {"<d><t>fish & chips</t></d>", "Entidad XML no compatible"},
      {"<d><t>&#0;</t></d>", "Entidad XML no compatible"},
      {"<d><t>&#xD800;</t></d>", "Entidad XML no compatible"},
      {"<d><t>&#x110000;</t></d>", "Entidad XML no compatible"},
      {"<d><t>caf\xE9</t></d>", "Texto Office inválido"},
      {"<d><t>a</d></t>", "XML inválido"},
      {"<d><t>a</t>", "XML inválido"},
      {"", "XML inválido"},
      // A refusal met before the malformed end is reported as met.
      {"<d><t>&bad;</t><x></y></d>", "Entidad XML no compatible"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(office_extract_text(docx(c.xml), "docx").error(), c.error) << c.xml;
  }
}

TEST(OfficeExtractText, PresentationSlidesInSlideNumberOrderAndAtMostAHundred) {
  const std::string text = office_extract_text(zip_package({{"ppt/slides/slide10.xml", slide("diez")},
                                                            {"ppt/slides/slideX.xml", slide("equis")},
                                                            {"ppt/slides/slide2.xml", slide("dos")},
                                                            {"ppt/slides/_rels/slide1.xml.rels", "<r/>"},
                                                            {"ppt/slides/slide1.xml", slide("uno")},
                                                            {"ppt/notesSlides/notesSlide1.xml", slide("nota")}}),
                                               "pptx")
                               .value();
  EXPECT_EQ(text,
            "\n[ppt/slides/slide1.xml]\nuno \n\n[ppt/slides/slide2.xml]\ndos \n"
            "\n[ppt/slides/slide10.xml]\ndiez \n\n[ppt/slides/slideX.xml]\nequis \n");

  Entries many;
  for (int i = 150; i >= 1; --i) many.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml", slide(std::to_string(i)));
  const std::string hundred = office_extract_text(zip_package(many), "pptx").value();
  EXPECT_NE(hundred.find("[ppt/slides/slide100.xml]\n100 \n"), std::string::npos);
  EXPECT_EQ(hundred.find("slide101.xml"), std::string::npos);
  EXPECT_TRUE(hundred.starts_with("\n[ppt/slides/slide1.xml]\n1 \n\n[ppt/slides/slide2.xml]"));
}

TEST(OfficeExtractText, WorkbookSharedStringsThenSheetsInTextOrder) {
  const std::string sheet = R"(<worksheet><sheetData><row r="1"><c t="s"><v>0</v></c><c><f>SUM(A1)</f><v>3</v></c></row>)"
                            R"(<row r="2"><c t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
  const std::string text =
      office_extract_text(zip_package({{"xl/worksheets/sheet2.xml", "<worksheet/>"},
                                       {"xl/worksheets/sheet10.xml", "<worksheet/>"},
                                       {"xl/worksheets/sheet1.xml", sheet},
                                       {"xl/worksheets/_rels/sheet1.xml.rels", "<r/>"},
                                       {"xl/sharedStrings.xml", "<sst><si><t>Hola</t></si><si><t>mundo</t></si></sst>"}}),
                          "xlsx")
          .value();
  EXPECT_EQ(text,
            "\n[xl/sharedStrings.xml]\nHola mundo "
            "\n[xl/worksheets/sheet1.xml]\n\n0 SUM(A1) 3 \nx "
            "\n[xl/worksheets/sheet10.xml]\n\n[xl/worksheets/sheet2.xml]\n");
}

TEST(OfficeExtractText, PackageRefusals) {
  struct Case {
    std::string package;
    const char* format;
    const char* error;
  };
  Entries thousand_and_one;
  for (int i = 0; i < 1001; ++i) thousand_and_one.emplace_back("x/" + std::to_string(i), "");
  const std::string big_part(2'000'001, 'a');
  const std::string big_comment = "<d><!--" + std::string(1'900'000, 'c') + "--></d>";
  Entries heavy;
  for (int i = 1; i <= 5; ++i) heavy.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml", big_comment);
  const Case cases[] = {
      {"not a zip at all", "docx", "Documento Office inválido"},
      {zip_package(thousand_and_one), "docx", "Documento con demasiadas partes"},
      {docx(docx_body({"a"})), "odt", "Procesador Office no compatible"},
      {docx(docx_body({"a"})), "DOCX", "Procesador Office no compatible"},
      {zip_package({{"xl/workbook.xml", "<w/>"}}), "xlsx", "Documento sin contenido compatible"},
      {zip_package({{"ppt/presentation.xml", "<p/>"}}), "pptx", "Documento sin contenido compatible"},
      {zip_package({{"word/other.xml", "<w/>"}}), "docx", "Parte de documento no disponible"},
      {docx(big_part), "docx", "Parte Office excede el límite de extracción"},
      {zip_package(heavy), "xlsx", "Documento excede el límite de extracción"},
  };
  for (const auto& c : cases) EXPECT_EQ(office_extract_text(c.package, c.format).error(), c.error) << c.error;

  // A thousand entries are still a package.
  Entries thousand(thousand_and_one.begin(), thousand_and_one.end() - 2);
  thousand.emplace_back("word/document.xml", docx_body({"ok"}));
  EXPECT_EQ(office_extract_text(zip_package(thousand), "docx").value(), "\n[word/document.xml]\nok \n");
}

TEST(OfficeExtractText, APartWhoseBytesFailTheirChecksumIsUnreadable) {
  std::string package = zip_package({{"word/document.xml", docx_body({"integridad"})}}, true);
  const auto at = package.find("integridad");
  ASSERT_NE(at, std::string::npos);
  package[at] = 'I';
  EXPECT_EQ(office_extract_text(package, "docx").error(), "XML de Office no compatible");
}

TEST(OfficeExtractText, TextOverTheLimitIsRefusedWhole) {
  // Just below the limit with its marker, and one paragraph more.
  const std::string marker = "\n[word/document.xml]\n";
  const std::string fitting(kOfficeTextMaxBytes - marker.size() - 2, 'a');
  EXPECT_EQ(office_extract_text(docx(docx_body({fitting})), "docx").value().size(), kOfficeTextMaxBytes);
  EXPECT_EQ(office_extract_text(docx(docx_body({fitting, "b"})), "docx").error(), "Texto extraído superior a 256 KB");
  EXPECT_EQ(office_extract_text(docx(docx_body({fitting + "b"})), "docx").error(), "Texto extraído superior a 256 KB");
}

TEST(OfficeExtractTextFromFile, ReadsTheOpenFileInPlaceAndStopsWhenCancelled) {
  kavro::testing::TempDir dir;
  const std::string package = zip_package({{"ppt/slides/slide1.xml", slide("uno")}, {"ppt/slides/slide2.xml", slide("dos")}});
  kavro::testing::write_file(dir / "deck.pptx", package);
  common::UniqueFd fd(::open((dir / "deck.pptx").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto cancel = common::make_cancel_flag();
  EXPECT_EQ(office_extract_text_from_file(fd.get(), "pptx", cancel), office_extract_text(package, "pptx"));
  // The caller's descriptor stays open and usable.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  cancel->store(true);
  EXPECT_EQ(office_extract_text_from_file(fd.get(), "pptx", cancel).error(), "Análisis cancelado");

  kavro::testing::write_file(dir / "broken.docx", "PK but not really");
  common::UniqueFd broken(::open((dir / "broken.docx").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(office_extract_text_from_file(broken.get(), "docx", common::make_cancel_flag()).error(),
            "Documento Office inválido");
}

}  // namespace
}  // namespace kavro::intake
