/*
 * Checks how parse_document_structure turns a model answer into a title and a list of sections, or
 * into no value at all. The two helpers build input sections and read back the headings, so a case
 * can compare the whole result in order. The tests go from finding the JSON inside other text,
 * through dropping single headings, to the section count that decides whether the answer is
 * usable.
 */
#include "vertex/research/document_structure.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

json section(std::string heading, std::string goal = "g", std::string format = "f") {
  return {{"heading", heading}, {"goal", goal}, {"format", format}};
}

std::vector<std::string> headings(const DocumentStructure& structure) {
  std::vector<std::string> out;
  for (const auto& s : structure.sections) out.push_back(s.heading);
  return out;
}

TEST(ParseDocumentStructureTest, ReadsTheObjectInsideProseOrFences) {
  const json design{{"title", "  Riego que ahorra agua  "},
                    {"sections", json::array({section("## Cuánto cuesta"), section("Qué tubo comprar"),
                                              section("Cómo instalarlo")})}};
  for (const std::string& wrapped : {design.dump(), "Aquí va:\n```json\n" + design.dump() + "\n```\nListo."}) {
    auto structure = parse_document_structure(wrapped);
    ASSERT_TRUE(structure.has_value());
    EXPECT_EQ(structure->title, "Riego que ahorra agua");
    EXPECT_EQ(headings(*structure), (std::vector<std::string>{"Cuánto cuesta", "Qué tubo comprar", "Cómo instalarlo"}));
  }
}

TEST(ParseDocumentStructureTest, SkipsGenericLongAndMalformedHeadings) {
  // Markdown marks and end punctuation are removed before a heading is compared with the generic
  // ones. The whole heading must match, so "Introducción al riego" stays. Three sections survive,
  // the minimum, so one more loss would leave no value.
  const json sections = json::array({section("## Introducción"), section("Conclusiones:"),
                                     section("Resumen ejecutivo."), section("Introducción al riego"),
                                     section(std::string(121, 'h')), section(std::string(120, 'k')),
                                     json{{"heading", 7}}, json{{"heading", "  ##  "}},
                                     json{{"heading", "Costos"}, {"goal", std::string(600, 'g')}, {"format", 3}}});
  auto structure = parse_document_structure(json{{"sections", sections}}.dump());
  ASSERT_TRUE(structure.has_value());
  EXPECT_EQ(headings(*structure),
            (std::vector<std::string>{"Introducción al riego", std::string(120, 'k'), "Costos"}));
  // A goal of 600 characters is cut to 500 and a format that is not a string reads as empty;
  // neither costs the section its place.
  EXPECT_EQ(structure->sections[2].goal, std::string(500, 'g'));
  EXPECT_EQ(structure->sections[2].format, "");
  EXPECT_EQ(structure->title, "");
}

TEST(ParseDocumentStructureTest, NeedsThreeSectionsAndKeepsTwelve) {
  json fifteen = json::array();
  for (int i = 1; i <= 15; ++i) fifteen.push_back(section("Sección " + std::to_string(i)));
  auto structure = parse_document_structure(json{{"sections", fifteen}}.dump());
  ASSERT_TRUE(structure.has_value());
  EXPECT_EQ(structure->sections.size(), 12u);
  EXPECT_EQ(structure->sections.back().heading, "Sección 12");

  // In the first answer Conclusión is dropped and two sections remain, so the minimum counts
  // sections kept, not sections sent.
  const std::vector<std::string> unusable{
      json{{"sections", json::array({section("Uno"), section("Dos"), section("Conclusión")})}}.dump(),
      R"({"sections": {"heading": "x"}})",
      "sin llaves",
      "} al revés {",
      R"({"sections": [ roto }")",
  };
  for (const std::string& answer : unusable) {
    EXPECT_FALSE(parse_document_structure(answer).has_value()) << answer;
  }
}

}  // namespace
}  // namespace kavro::vertex::research
