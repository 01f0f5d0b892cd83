#include "artifacts/pptx_deck.hpp"
#include "artifacts/svg_chart.hpp"
#include "artifacts/verified_artifact_write.hpp"
#include "artifacts/xlsx_table.hpp"
#include "artifacts/zip_memory.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "artifacts/document_readers.hpp"
#include "local/temp_tree.hpp"
#include "support/temp_dir.hpp"

namespace kavro::artifacts {
namespace {

using local::testing::TempTree;

std::string written_outcome(const std::expected<std::string, std::string>& result) { return result ? "ok" : result.error(); }

std::string entry(const std::string& package, const std::string& name) {
  auto reader = ZipMemoryReader::open(package);
  if (!reader) return "not a zip";
  auto index = reader->find(name);
  if (!index) return "missing " + name;
  return reader->read(*index, 4 << 20).value_or("unreadable");
}

// The entry names in container order, as python's zipfile lists them.
std::vector<std::string> entry_names_from_bytes(const std::string& package) {
  TempTree tree;
  testing::write_file(tree.path("p.zip"), package);
  return nlohmann::json::parse(testing::python(R"(
import json, sys, zipfile
print(json.dumps([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()]))
)",
                                               {tree.path("p.zip")}))
      .get<std::vector<std::string>>();
}

TEST(VerifiedArtifactWrite, ChecksSignatureAndSizeThenWritesANewFileOnce) {
  TempTree tree;
  const std::string svg_head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  struct Case {
    std::string relative;
    std::string format;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"a.xlsx", "xlsx", "PK", "ok"},
      {"a.pptx", "pptx", "PKanything", "ok"},
      {"a.pdf", "pdf", "%PDF-1.7", "ok"},
      {"a.svg", "svg", svg_head + "\n<svg x/>", "ok"},
      {"b.svg", "svg", "  <svg />", "ok"},
      {"c.svg", "svg", "<?xml version='1.0'?><svg />", "ARTIFACT_FORMAT_MISMATCH"},
      {"d.svg", "svg", "<svg>", "ARTIFACT_FORMAT_MISMATCH"},
      {"b.pdf", "pdf", "%PDF1", "ARTIFACT_FORMAT_MISMATCH"},
      {"b.xlsx", "XLSX", "PK", "ARTIFACT_FORMAT_MISMATCH"},
      {"a.docx", "docx", "PK", "ARTIFACT_FORMAT_MISMATCH"},
      {"c.xlsx", "xlsx", "", "ARTIFACT_OUTPUT_SIZE_LIMIT"},
      {"d.xlsx", "xlsx", "PK" + std::string(kVerifiedArtifactMaxBytes - 1, 'x'), "ARTIFACT_OUTPUT_SIZE_LIMIT"},
      {"e.xlsx", "xlsx", "PK" + std::string(kVerifiedArtifactMaxBytes - 2, 'x'), "ok"},
      {"e.pdf", "xlsx", "PK", "DOCX_EXTENSION_REQUIRED"},
      {"a.xlsx", "xlsx", "PK2", "ARTIFACT_CREATE_DENIED_OR_ALREADY_EXISTS"},
  };
  for (const Case& c : cases) {
    auto receipt = write_verified_artifact(tree.root(), c.relative, c.format, c.bytes);
    EXPECT_EQ(receipt ? "ok" : receipt.error(), c.expected) << c.relative;
  }
  EXPECT_EQ(tree.read("a.xlsx"), "PK");  // the refused second write left the first file as it was
  auto receipt = write_verified_artifact(tree.root(), "f.pdf", "pdf", "%PDF-x");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->dump(),
            R"({"application_open":"NOT_VERIFIED","bytes":6,"created_new":true,"format":"PDF","integrity":"GENERATOR_VALIDATED_AND_FILE_READBACK","mime_type":"application/pdf","path":"f.pdf","readback":"MATCH","sha256":")" +
                (*receipt)["sha256"].get<std::string>() + R"("})");
}

TEST(XlsxTable, RefusesBadTablesWithTheFirstCodeMet) {
  const auto columns = [](std::size_t n) {
    nlohmann::json names = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) names.push_back(fmt::format("c{}", i));
    return names;
  };
  const auto rows = [](std::size_t count, std::size_t width) {
    return nlohmann::json(std::vector<nlohmann::json>(count, std::vector<nlohmann::json>(width, 1)));
  };
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"columns":["A"],"rows":[]})", "ok"},
      {R"([["A","B"],[[1,"x"]]])", "ok"},
      {nlohmann::json{{"columns", columns(64)}, {"rows", rows(511, 64)}}.dump(), "ok"},
      {nlohmann::json{{"columns", columns(64)}, {"rows", rows(512, 64)}}.dump(), "XLSX_TABLE_SIZE_LIMIT"},
      {nlohmann::json{{"columns", columns(16)}, {"rows", rows(2000, 16)}}.dump(), "ok"},
      {nlohmann::json{{"columns", columns(1)}, {"rows", rows(2001, 1)}}.dump(), "XLSX_TABLE_SIZE_LIMIT"},
      {nlohmann::json{{"columns", columns(65)}, {"rows", rows(0, 65)}}.dump(), "XLSX_TABLE_SIZE_LIMIT"},
      {R"({"columns":[],"rows":[]})", "XLSX_TABLE_SIZE_LIMIT"},
      {"", "ARTIFACT_INPUT_SIZE_LIMIT"},
      {R"({"columns":["A"],"rows":[],"extra":1})", "XLSX_TABLE_JSON_INVALID"},
      {R"({"columns":["A"],"columns":["B"],"rows":[]})", "XLSX_TABLE_JSON_INVALID"},
      {R"({"columns":["A"]})", "XLSX_TABLE_JSON_INVALID"},
      {R"({"columns":["A"],"rows":[]} x)", "XLSX_TABLE_JSON_INVALID"},
      {R"({"columns":["A"],"rows":[[1e15]]})", "ok"},
      {R"({"columns":["A"],"rows":[[1000000000000000]]})", "ok"},
      {R"({"columns":["A"],"rows":[[1000000000000001]]})", "XLSX_NUMBER_LIMIT"},
      {R"({"columns":["A"],"rows":[[-5]]})", "ok"},
      {R"j({"columns":["A"],"rows":[["=SUM(A1)"]]})j", "XLSX_FORMULA_INPUT_DENIED"},
      {R"({"columns":["A"],"rows":[[" +1"]]})", "XLSX_FORMULA_INPUT_DENIED"},
      {R"({"columns":["A"],"rows":[["\ufeff-5"]]})", "XLSX_FORMULA_INPUT_DENIED"},
      {R"({"columns":["A"],"rows":[["@x"]]})", "XLSX_FORMULA_INPUT_DENIED"},
      {R"({"columns":["A"],"rows":[["   "]]})", "ok"},
      {R"({"columns":["-"],"rows":[]})", "XLSX_FORMULA_INPUT_DENIED"},
      {R"({"columns":["   "],"rows":[]})", "ARTIFACT_TEXT_FIELD_LIMIT"},
      {nlohmann::json{{"columns", {std::string(81, 'a')}}, {"rows", nlohmann::json::array()}}.dump(),
       "ARTIFACT_TEXT_FIELD_LIMIT"},
      {nlohmann::json{{"columns", {"A"}}, {"rows", {{std::string(4097, 'a')}}}}.dump(), "XLSX_CELL_TEXT_LIMIT"},
      {R"({"columns":["A"],"rows":[["ver www.x"]]})", "ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {R"({"columns":["A"],"rows":[["\u0001"]]})", "ARTIFACT_INVALID_XML_CHARACTER"},
      {R"({"columns":["A","B"],"rows":[[1,2],[1],[[1],2]]})", "XLSX_ROW_WIDTH_MISMATCH"},
      {R"({"columns":["A","B"],"rows":[[[1],2],[1]]})", "XLSX_CELL_TYPE_DENIED"},
      {R"({"columns":["A"],"rows":[[{}]]})", "XLSX_CELL_TYPE_DENIED"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_outcome(write_xlsx_table(c.json)), c.expected) << c.json.substr(0, 120);
  EXPECT_EQ(column_letters(0), "A");
  EXPECT_EQ(column_letters(25), "Z");
  EXPECT_EQ(column_letters(26), "AA");
  EXPECT_EQ(column_letters(63), "BL");
}

TEST(XlsxTable, WritesTypedCellsThatSpreadsheetReadersRead) {
  const std::string json =
      R"({"columns":["Producto","Unidades","Precio","Activo","Nota"],"rows":[["Café & té",12,2.0,true,null],["Leche",-5,0.0000001,false,""],[null,null,null,null,null]]})";
  auto package = write_xlsx_table(json);
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(*package, write_xlsx_table(json).value());
  const std::string sheet = entry(*package, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">Café &amp; té</t></is></c><c r="B2"><v>12</v></c><c r="C2"><v>2.0</v></c><c r="D2" t="b"><v>1</v></c></row>)"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B3"><v>-5</v></c><c r="C3"><v>1e-7</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="E3" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<row r="4"></row>)"), std::string::npos);
  EXPECT_EQ(entry_names_from_bytes(*package),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/styles.xml", "xl/worksheets/sheet1.xml", "docProps/core.xml", "docProps/app.xml"}));

  TempTree tree;
  auto receipt = write_verified_artifact(tree.root(), "tabla.xlsx", "xlsx", *package);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ((*receipt)["format"], "XLSX");
  const auto cells = nlohmann::json::parse(testing::python(R"(
import json, openpyxl, sys
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({"title": ws.title, "bold": ws["A1"].font.b,
                  "rows": [[c.value for c in row] for row in ws.iter_rows()]}))
)",
                                                           {tree.path("tabla.xlsx")}));
  EXPECT_EQ(cells["title"], "KAVRO");
  EXPECT_EQ(cells["bold"], true);
  EXPECT_EQ(cells["rows"][0], nlohmann::json({"Producto", "Unidades", "Precio", "Activo", "Nota"}));
  EXPECT_EQ(cells["rows"][1], nlohmann::json({"Café & té", 12, 2.0, true, nullptr}));
  EXPECT_EQ(cells["rows"][2][1], -5);
  EXPECT_EQ(cells["rows"][2][3], false);

  const std::filesystem::path pdf = testing::libreoffice_pdf(tree.path("tabla.xlsx"), tree.root());
  EXPECT_NE(testing::pdf_text(pdf).find("Café & té"), std::string::npos);
  testing::keep_first_page(pdf, "xlsx-tabla");
}

std::string deck_json(std::size_t slides, const std::string& title = "Slide") {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < slides; ++i) list.push_back({{"title", title}, {"paragraphs", {"uno", "dos"}}});
  return nlohmann::json{{"title", "Deck"}, {"slides", list}}.dump();
}

TEST(PptxDeck, RefusesBadDecksWithTheFirstCodeMet) {
  const auto slide = [](const nlohmann::json& title, const nlohmann::json& paragraphs) {
    return nlohmann::json{{"title", "Deck"}, {"slides", {{{"title", title}, {"paragraphs", paragraphs}}}}}.dump();
  };
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {deck_json(1), "ok"},
      {deck_json(20), "ok"},
      {R"(["Deck",[["T",[]]]])", "ok"},
      {deck_json(0), "PPTX_SLIDE_COUNT_LIMIT"},
      {deck_json(21), "PPTX_SLIDE_COUNT_LIMIT"},
      {"", "ARTIFACT_INPUT_SIZE_LIMIT"},
      {std::string(262'145, ' '), "ARTIFACT_INPUT_SIZE_LIMIT"},
      {R"({"title":"   ","slides":[]})", "ARTIFACT_TEXT_FIELD_LIMIT"},
      {R"({"title":"Deck"})", "PPTX_DECK_JSON_INVALID"},
      {slide(std::string(91, 'a'), nlohmann::json::array()), "ARTIFACT_TEXT_FIELD_LIMIT"},
      {slide(std::string(90, 'a'), nlohmann::json::array()), "ok"},
      {slide("T", {"1", "2", "3", "4", "5", "6"}), "PPTX_PARAGRAPH_COUNT_LIMIT"},
      {slide("T", {std::string(121, 'p')}), "ARTIFACT_TEXT_FIELD_LIMIT"},
      {slide("T", {"", "   "}), "ok"},
      {slide("T", {"ver https://x"}), "ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {slide("T", {"WWW.X"}), "ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {R"({"title":"D","slides":[{"title":"T","paragraphs":[],"notes":"x"}]})", "PPTX_DECK_JSON_INVALID"},
      {R"({"title":"D","slides":[{"title":"T"}]})", "PPTX_DECK_JSON_INVALID"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_outcome(write_pptx_deck(c.json)), c.expected) << c.json.substr(0, 120);
  std::string wide_title;
  for (int i = 0; i < 120; ++i) wide_title += "\xC3\xB1";
  EXPECT_EQ(written_outcome(write_pptx_deck(R"({"title":")" + wide_title + R"(","slides":[{"title":"T","paragraphs":[]}]})")),
            "ok");
}

TEST(PptxDeck, BuildsSlidesInTheFixedPartOrderThatPresentationReadersShow) {
  auto twenty = write_pptx_deck(deck_json(20));
  ASSERT_TRUE(twenty) << twenty.error();
  const auto names = entry_names_from_bytes(*twenty);
  ASSERT_EQ(names.size(), 52u);
  EXPECT_EQ(names.front(), "_rels/.rels");
  EXPECT_EQ(names[9], "ppt/slides/slide1.xml");
  EXPECT_EQ(names.back(), "[Content_Types].xml");
  const std::string presentation = entry(*twenty, "ppt/presentation.xml");
  EXPECT_NE(presentation.find(R"(<p:sldId id="256" r:id="rId2"/>)"), std::string::npos);
  EXPECT_NE(presentation.find(R"(<p:sldId id="275" r:id="rId21"/></p:sldIdLst>)"), std::string::npos);

  const std::string json = R"({"title":"Resumen trimestral","slides":[{"title":"Q&A <1>","paragraphs":["Ventas al alza","Costes estables"]},{"title":"Cierre","paragraphs":[]},{"title":"Tres","paragraphs":[""]}]})";
  auto deck = write_pptx_deck(json);
  ASSERT_TRUE(deck) << deck.error();
  EXPECT_EQ(*deck, write_pptx_deck(json).value());
  EXPECT_NE(entry(*deck, "ppt/slides/slide1.xml").find("<a:t>Q&amp;A &lt;1&gt;</a:t>"), std::string::npos);
  EXPECT_NE(entry(*deck, "ppt/slides/slide2.xml").find(R"(<a:lstStyle/><a:p><a:endParaRPr/></a:p></p:txBody>)"),
            std::string::npos);
  EXPECT_NE(entry(*deck, "ppt/slides/slide3.xml").find("<a:t>KAVRO by TARNOSK \xC2\xB7 3</a:t>"), std::string::npos);
  EXPECT_NE(entry(*deck, "ppt/slides/slide3.xml").find(R"(<a:t></a:t>)"), std::string::npos);
  EXPECT_NE(entry(*deck, "docProps/core.xml").find("<dc:title>Resumen trimestral</dc:title>"), std::string::npos);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(entry(*deck, fmt::format("ppt/slides/slide{}.xml", n)).find("Resumen trimestral"), std::string::npos);
  }

  // A slide shows a link's words and target, never its syntax.
  auto linked = write_pptx_deck(R"j({"title":"D","slides":[{"title":"[Anexo](anexo.md)","paragraphs":["Detalle en [la tabla](datos.csv)."]}]})j");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_NE(entry(*linked, "ppt/slides/slide1.xml").find("<a:t>Anexo (anexo.md)</a:t>"), std::string::npos);
  EXPECT_NE(entry(*linked, "ppt/slides/slide1.xml").find("<a:t>Detalle en la tabla (datos.csv).</a:t>"), std::string::npos);

  TempTree tree;
  ASSERT_TRUE(write_verified_artifact(tree.root(), "deck.pptx", "pptx", *deck));
  const std::filesystem::path pdf = testing::libreoffice_pdf(tree.path("deck.pptx"), tree.root());
  const std::string shown = testing::pdf_text(pdf);
  EXPECT_NE(shown.find("Q&A <1>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ventas al alza"), std::string::npos) << shown;
  testing::keep_first_page(pdf, "pptx-deck");
}

TEST(SvgChart, DrawsOneBarPerValueFromTheZeroAxis) {
  auto one = write_chart_part(R"({"title":"T","labels":["A"],"values":[10]})");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" width="1000" height="136" viewBox="0 0 1000 136" role="img" aria-labelledby="chart-title chart-description"><title id="chart-title">T</title><desc id="chart-description">Gráfico de 1 valores proporcionados; el eje incluye cero.</desc><rect width="1000" height="136" fill="#081321"/><text x="24" y="34" fill="#E6EDF5" font-family="Segoe UI,Arial,sans-serif" font-size="22">T</text><line x1="220.00" x2="220.00" y1="53" y2="114" stroke="#96A8BB" stroke-width="1"/><g><text x="24" y="74" fill="#E6EDF5" font-family="Segoe UI,Arial,sans-serif" font-size="13">A</text><rect x="220.00" y="58" width="560.00" height="22" rx="3" fill="#63DBE7" data-value="10"/><text x="810" y="74" fill="#E6EDF5" font-family="Segoe UI,Arial,sans-serif" font-size="13">10</text></g></svg>)");
  struct Case {
    std::string json;
    std::vector<std::string> pieces;  // each found in the document
  };
  const Case cases[] = {
      {R"({"labels":["a","b","c"],"values":[10,20,30]})",
       {R"(height="208")", R"(y2="186")", R"(<rect x="220.00" y="130" width="560.00")", "Gráfico de 3 valores",
        R"(<title id="chart-title">KAVRO · Datos</title>)", R"(font-size="22">KAVRO · Datos</text>)"}},
      {R"({"title":"N","labels":["R&D","b"],"values":[-10,30]})",
       {R"(x1="360.00")", R"(<rect x="220.00" y="58" width="140.00" height="22" rx="3" fill="#78B1FF" data-value="-10"/>)",
        R"(<rect x="360.00" y="94" width="420.00" height="22" rx="3" fill="#63DBE7" data-value="30"/>)", ">R&amp;D<"}},
      {R"({"title":"Z","labels":["a","b"],"values":[0,0]})", {R"(x1="220.00")", R"(width="0.00")"}},
      {R"(["V",["a","b","c"],[1500,-2.5,0.0000001]])", {R"(data-value="1500")", R"(data-value="-2.5")", R"(data-value="0.0000001")"}},
      {R"({"title":"M","labels":["a"],"values":[1e12]})", {">1000000000000<"}},
  };
  for (const Case& c : cases) {
    auto svg = write_chart_part(c.json);
    ASSERT_TRUE(svg) << c.json << ": " << svg.error();
    for (const std::string& piece : c.pieces) EXPECT_NE(svg->find(piece), std::string::npos) << c.json << " " << piece;
  }
}

TEST(SvgChart, RefusesBadSeriesAndRendersWithADesktopRenderer) {
  std::string labels24;
  std::string values24;
  for (int i = 0; i < 24; ++i) {
    labels24 += fmt::format("{}\"l{}\"", i ? "," : "", i);
    values24 += fmt::format("{}{}", i ? "," : "", i);
  }
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"labels":[)" + labels24 + R"(],"values":[)" + values24 + "]}", "ok"},
      {R"({"labels":[)" + labels24 + R"(,"x"],"values":[)" + values24 + ",1]}", "CHART_DATA_SIZE_MISMATCH_OR_LIMIT"},
      {R"({"labels":["a","b","c"],"values":[1,2]})", "CHART_DATA_SIZE_MISMATCH_OR_LIMIT"},
      {R"({"labels":[],"values":[]})", "CHART_DATA_SIZE_MISMATCH_OR_LIMIT"},
      {R"({"labels":["a"],"values":[1000000000001]})", "CHART_VALUE_LIMIT"},
      {R"({"labels":["a"],"values":["1"]})", "CHART_DATA_JSON_INVALID"},
      {R"({"labels":["a"],"values":[1],"colour":"red"})", "CHART_DATA_JSON_INVALID"},
      {R"({"title":"  ","labels":["a"],"values":[1]})", "ARTIFACT_TEXT_FIELD_LIMIT"},
      {nlohmann::json{{"labels", {std::string(29, 'l')}}, {"values", {1}}}.dump(), "ARTIFACT_TEXT_FIELD_LIMIT"},
      {nlohmann::json{{"labels", {std::string(28, 'l')}}, {"values", {1}}}.dump(), "ok"},
      {R"({"title":"see http://x","labels":["a"],"values":[1]})", "ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {"", "ARTIFACT_INPUT_SIZE_LIMIT"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_outcome(write_chart_part(c.json)), c.expected) << c.json.substr(0, 100);

  auto svg = write_chart_part(R"({"title":"Ventas por región","labels":["Norte","Sur","Este"],"values":[120.5,-30,75]})");
  ASSERT_TRUE(svg);
  TempTree tree;
  ASSERT_TRUE(write_verified_artifact(tree.root(), "ventas.svg", "svg", *svg));
  EXPECT_EQ(testing::run_tool("/usr/bin/xmllint", {"--noout", tree.path("ventas.svg")}).exit_code, 0);
  const std::filesystem::path png = std::filesystem::path(KAVRO_BUILD_FOLDER) / "artifacts" / "svg-ventas.png";
  std::filesystem::create_directories(png.parent_path());
  const auto rendered = testing::run_tool("/usr/bin/rsvg-convert", {"-o", png.string(), tree.path("ventas.svg")});
  EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace kavro::artifacts
