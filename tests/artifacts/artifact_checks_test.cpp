#include "artifacts/artifact_checks.hpp"
#include "artifacts/ooxml_parts.hpp"
#include "artifacts/package_parts.hpp"
#include "artifacts/zip_memory.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kavro::artifacts {
namespace {

std::string outcome(const std::expected<std::string, std::string>& result) {
  return result ? *result : "error " + result.error();
}

std::string outcome(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

TEST(ArtifactText, EscapesOnceAndRefusesSecretsMarkersAndCharactersXmlCannotHold) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"A & B", "A &amp; B"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"a\tb\nc\rd \xF0\x9F\x98\x80", "a\tb\nc\rd \xF0\x9F\x98\x80"},
      {"www y http", "www y http"},
      {std::string("a\x01", 2), "error ARTIFACT_INVALID_XML_CHARACTER"},
      {"a\x0B", "error ARTIFACT_INVALID_XML_CHARACTER"},
      {"a\xEF\xBF\xBE", "error ARTIFACT_INVALID_XML_CHARACTER"},
      {"ver WWW.ejemplo", "error ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {"FILE://etc", "error ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {"<!DocType x>", "error ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {"escribe a Mailto:x", "error ARTIFACT_DTD_OR_EXTERNAL_URL_DENIED"},
      {"-----BEGIN PRIVATE KEY-----", "error ARTIFACT_SENSITIVE_CONTENT_BLOCKED"},
      {"client_secret y www.x", "error ARTIFACT_SENSITIVE_CONTENT_BLOCKED"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(escape_artifact_xml_text(c.text)), c.expected) << c.text;
}

TEST(ArtifactText, AFieldCountsCharactersWithItsWhiteSpaceAndMustNotBeBlank) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"", 5, "error ARTIFACT_TEXT_FIELD_LIMIT"},
      {" \t ", 5, "error ARTIFACT_TEXT_FIELD_LIMIT"},
      {"  a  ", 5, "  a  "},
      {"  a   ", 5, "error ARTIFACT_TEXT_FIELD_LIMIT"},
      {"ñññññ", 5, "ñññññ"},
      {"ññññññ", 5, "error ARTIFACT_TEXT_FIELD_LIMIT"},
      {"R&D", 28, "R&amp;D"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(check_artifact_text_field(c.text, c.max)), c.expected) << c.text;
}

TEST(ArtifactXml, OneTopLevelElementClosedAndWithoutTypeDeclaration) {
  struct Case {
    std::string xml;
    std::string expected;
  };
  const Case cases[] = {
      {"<a/>", "ok"},
      {std::string(kXmlDeclaration) + "<!-- x --><a><b x=\"1\">t &amp; &#x41;</b><![CDATA[<z>]]></a><!-- y -->", "ok"},
      {"<?pi data?><a></a>\n", "ok"},
      {"", "ARTIFACT_XML_STRUCTURE_INVALID"},
      {"only text", "ARTIFACT_XML_STRUCTURE_INVALID"},
      {"<a/><b/>", "ARTIFACT_XML_STRUCTURE_INVALID"},
      {"<a>", "ARTIFACT_XML_STRUCTURE_INVALID"},
      {"<!DOCTYPE a><a/>", "ARTIFACT_XML_DTD_DENIED"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "ARTIFACT_XML_DTD_DENIED"},
      {"<a></b>", "ARTIFACT_XML_INVALID"},
      {"</a>", "ARTIFACT_XML_INVALID"},
      {"<a x=\"1\" x=\"2\"/>", "ARTIFACT_XML_INVALID"},
      {"<a>&bad</a>", "ARTIFACT_XML_INVALID"},
      {"<a>\x01</a>", "ARTIFACT_XML_INVALID"},
      {"<a/><?xml version=\"1.0\"?>", "ARTIFACT_XML_INVALID"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(check_artifact_xml(c.xml)), c.expected) << c.xml;
}

TEST(OoxmlParts, FixedTextsAroundTheCallersEntries) {
  EXPECT_EQ(content_types_xml({}),
            std::string(kXmlDeclaration) +
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>)");
  EXPECT_EQ(relationships_xml({}),
            std::string(kXmlDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)");
  EXPECT_NE(content_types_xml({{"b.xml", "t2"}, {"a.xml", "t1"}}).find(
                R"(<Override PartName="/b.xml" ContentType="t2"/><Override PartName="/a.xml" ContentType="t1"/>)"),
            std::string::npos);
  auto core = core_properties_xml("A & B");
  ASSERT_TRUE(core);
  EXPECT_NE(core->find("<dc:title>A &amp; B</dc:title><dc:creator>KAVRO by TARNOSK</dc:creator>"), std::string::npos);
  EXPECT_EQ(core_properties_xml("\x01").error(), "ARTIFACT_INVALID_XML_CHARACTER");
  EXPECT_EQ(default_chart_title(), "KAVRO \xC2\xB7 Datos");
  EXPECT_EQ(default_chart_title().size(), 14u);
}

std::vector<PackagePart> rels_package(const std::string& rels_name, const std::string& relationship) {
  return {{rels_name, std::string(kXmlDeclaration) +
                          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                          relationship + "</Relationships>"},
          {"xl/worksheets/sheet1.xml", "<worksheet/>"}};
}

TEST(PackageParts, RefusesBadNamesAndRelationshipsThatLeaveThePackage) {
  const std::string rels = "xl/_rels/workbook.xml.rels";
  struct Case {
    std::vector<PackagePart> parts;
    std::string expected;
  };
  const Case cases[] = {
      {rels_package(rels, R"(<Relationship Id="r" Type="t" Target="worksheets/sheet1.xml"/>)"), "ok"},
      {rels_package(rels, R"(<Relationship Id="r" Type="t" Target="worksheets/sheet1.xml" TargetMode="Internal"/>)"), "ok"},
      {rels_package(rels, R"(<Relationship Id="r" Target="../../x.xml"/>)"), "ARTIFACT_RELATIONSHIP_ESCAPE_DENIED"},
      {rels_package(rels, R"(<Relationship Id="r" Target="./sheet1.xml"/>)"), "ARTIFACT_RELATIONSHIP_TARGET_INVALID"},
      {rels_package(rels, R"(<Relationship Id="r" Target="/xl/a.xml"/>)"), "ARTIFACT_EXTERNAL_RELATIONSHIP_DENIED"},
      {rels_package(rels, R"(<Relationship Id="r" Target="x:y"/>)"), "ARTIFACT_EXTERNAL_RELATIONSHIP_DENIED"},
      {rels_package(rels, R"(<Relationship Id="r" Target="worksheets/sheet1.xml" TargetMode="External"/>)"),
       "ARTIFACT_EXTERNAL_RELATIONSHIP_DENIED"},
      {rels_package(rels, R"(<Relationship Id="r" Type="t"/>)"), "ARTIFACT_RELATIONSHIP_TARGET_MISSING"},
      {rels_package(rels, R"(<Relationship Id="r" Target="worksheets/sheet2.xml"/>)"), "ARTIFACT_RELATIONSHIP_PART_MISSING"},
      {rels_package("custom.rels", R"(<Relationship Id="r" Target="a.xml"/>)"), "ARTIFACT_RELATIONSHIP_LOCATION_INVALID"},
      {rels_package("custom.rels", ""), "ok"},
      {{{".rels", "<a/>"}, {"[Content_Types].xml", "<b/>"}}, "ok"},
      {{{"a.xml", "<a/>"}, {"a.xml", "<b/>"}}, "ARTIFACT_DUPLICATE_PART"},
      {{{"/a.xml", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"a//b.xml", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"a/", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"./a.xml", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"a/../b.xml", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"a\\b.xml", "<a/>"}}, "ARTIFACT_PACKAGE_PATH_DENIED"},
      {{{"a.xml", "<a><b></a>"}}, "ARTIFACT_XML_INVALID"},
  };
  for (const Case& c : cases) {
    const auto result = write_package_parts(c.parts);
    EXPECT_EQ(result ? "ok" : result.error(), c.expected) << c.parts.front().name << " " << c.parts.front().data;
  }
}

TEST(PackageParts, CountsAndSizesAreBoundedWhereTheLimitsSay) {
  std::vector<PackagePart> many;
  for (int i = 0; i < 64; ++i) many.push_back({"p" + std::to_string(i) + ".xml", "<a/>"});
  EXPECT_TRUE(write_package_parts(many));
  many.push_back({"", ""});  // counted before any name is looked at
  EXPECT_EQ(write_package_parts(many).error(), "ARTIFACT_PART_COUNT_LIMIT");

  const auto big = [](char c) { return "<a>" + std::string(kPackagePartMaxBytes - 7, c) + "</a>"; };
  ASSERT_EQ(big('x').size(), kPackagePartMaxBytes);
  std::vector<PackagePart> heavy = {{"a.xml", big('a')}, {"b.xml", big('b')}, {"c.xml", big('c')}, {"d.xml", big('d')}};
  EXPECT_TRUE(write_package_parts(heavy));
  heavy.push_back({"e.xml", "<e/>"});  // the part that pushes the total over 8,388,608 bytes
  EXPECT_EQ(write_package_parts(heavy).error(), "ARTIFACT_PACKAGE_SIZE_LIMIT");
  EXPECT_EQ(write_package_parts({{"a.xml", big('a') + " "}}).error(), "ARTIFACT_PACKAGE_SIZE_LIMIT");
}

TEST(PackageParts, TheSamePartsGiveTheSameBytesWithTheFixedEntrySettings) {
  const std::vector<PackagePart> parts = {{"b.xml", "<b>1</b>"}, {"a/c.xml", "<c/>"}};
  auto first = write_package_parts(parts);
  auto second = write_package_parts(parts);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  auto reader = ZipMemoryReader::open(*first);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entry_count(), 2u);
  EXPECT_EQ(reader->read(*reader->find("b.xml"), 100).value_or(""), "<b>1</b>");
}

}  // namespace
}  // namespace kavro::artifacts
