// The selections over delegation results, web reads and outline items: what each keeps, and
// that an element of the wrong shape is passed over rather than failing the whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/selections.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

// Counts units, not bytes: 400 times "é" is 400 characters but 800 bytes, which lets the cases
// below tell a character limit from a byte limit.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Wrong shapes yield nothing at their own level and the walk goes on: a number as an agent, an
// object where the operations list should be, a bare string as an operation. Ids that are text are
// taken as they stand, so the repeated "op-2" and the empty id both stay in the list.
TEST(DelegationOperationIds, TextIdsInAgentThenOperationOrder) {
  const struct {
    std::string result;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"agents":[{"operations":[{"id":"x"},{"id":7}]},{"operations":null},{"operations":[{"id":"y"}]}]})",
       {"x", "y"}},
      {R"({"total_tokens":12})", {}},
      {R"({"agents":{"operations":[{"id":"x"}]}})", {}},
      {R"([{"agents":[]}])", {}},
      {R"({"agents":[5,{"operations":[null,"op-1",{"id":"op-2"},{"id":"op-2"}]},{"operations":{"id":"z"}},)"
       R"({"operations":[{"id":""}]}]})",
       {"op-2", "op-2", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(delegation_operation_ids(json::parse(c.result)), c.ids) << c.result;
}

// Every operation gets the same id, so the test below tells them apart by position in the vector.
Operation web_read(std::string status, json result, std::string capability = "web_read") {
  Operation operation;
  operation.id = "op-1-0";
  operation.conversation = "chat";
  operation.proposal.capability = std::move(capability);
  operation.status = records::OperationStatusText::from_text(status);
  operation.result = std::move(result);
  return operation;
}

// An operation is kept when its status is exactly COMPLETED, its capability is web_read, its text
// has at least 400 characters and its url was not kept before. A url that is missing or not text
// counts as "", so number 6 takes that place and number 7 is a repeat. Number 2 is too short and
// does not claim its url, which leaves number 11 free to be kept.
TEST(ReadWebSourceOperations, CompletedWebReadsWithEnoughTextOncePerUrl) {
  const std::string long_text = repeat("a", 500);
  const std::vector<Operation> operations = {
      web_read("COMPLETED", {{"url", "https://a.example"}, {"text", long_text}}),         // 0: kept
      web_read("COMPLETED", {{"url", "https://a.example"}, {"text", long_text}}),         // 1: same url
      web_read("COMPLETED", {{"url", "https://b.example"}, {"text", repeat("b", 399)}}),  // 2: too short
      web_read("COMPLETED", {{"url", "https://c.example"}, {"text", repeat("é", 400)}}),  // 3: 400 characters
      web_read("FAILED", {{"url", "https://d.example"}, {"text", long_text}}),            // 4: failed
      web_read("COMPLETED", {{"url", "https://e.example"}, {"text", long_text}}, "read_file"),  // 5
      web_read("COMPLETED", {{"text", long_text}}),                                       // 6: no url: ""
      web_read("COMPLETED", {{"url", 5}, {"text", long_text}}),                           // 7: "" again
      web_read("COMPLETED", {{"url", "https://f.example"}, {"text", 1234}}),              // 8: text not a text
      web_read("COMPLETED", json::array({long_text})),                                    // 9: not an object
      web_read("completed", {{"url", "https://g.example"}, {"text", long_text}}),         // 10: status exact
      web_read("COMPLETED", {{"url", "https://b.example"}, {"text", long_text}}),         // 11: b not taken yet
      web_read("COMPLETED", {{"url", "https://h.example"}, {"text", repeat("é", 399)}}),  // 12: 798 bytes, 399 characters
  };
  // The selection holds pointers into the given vector, so that vector must outlive it and not be
  // changed meanwhile.
  const auto selected = read_web_source_operations(operations);
  std::vector<std::size_t> positions;
  // Subtracting the start of the vector turns each pointer back into an index; this works only
  // because the results are not copies.
  for (const Operation* operation : selected) positions.push_back(static_cast<std::size_t>(operation - operations.data()));
  EXPECT_EQ(positions, (std::vector<std::size_t>{0, 3, 6, 11}));
  EXPECT_TRUE(read_web_source_operations({}).empty());
}

// The default goal and format let the heading tests ignore those two fields.
json item(std::string_view heading, std::string_view goal = "g", std::string_view format = "f") {
  return json{{"heading", heading}, {"goal", goal}, {"format", format}};
}

std::vector<std::string> headings(const std::vector<OutlineSection>& sections) {
  std::vector<std::string> out;
  for (const auto& section : sections) out.push_back(section.heading);
  return out;
}

// Two different trims are at work. The kept heading loses only leading "#" marks and outer white
// space. For the comparison with the exclusions, case, accents, and digits and marks at the ends
// are ignored too, so "1. Introducción" and "INTRODUCCION!!" are both dropped. A heading over 120
// characters is passed over, not shortened.
TEST(OutlineSections, HeadingsTrimmedAndFramingHeadingsLeftOut) {
  const struct {
    std::string heading;
    std::string kept;  // empty: passed over
  } cases[] = {
      {"## Conclusiones:", ""},
      {"## Resultados", "Resultados"},
      {"###", ""},
      {"   ", ""},
      {" # \u00a0Métodos\u3000", "Métodos"},         // Unicode white space at both ends
      {"#Hash # inside", "Hash # inside"},
      {"Resumen Ejecutivo", ""},
      {"1. Introducción", ""},                       // digits and marks at the ends do not count
      {"«Marco teórico»", ""},
      {"Conclusión final", "Conclusión final"},     // compared whole, not by its first word
      {"INTRODUCCION!!", ""},
      {"ªResumen", "ªResumen"},                      // U+00AA is a letter and stays
      {"Resumen 2024", ""},
      {"Resumen de ventas", "Resumen de ventas"},
      {repeat("x", 120), repeat("x", 120)},
      {repeat("x", 121), ""},
      {"# " + repeat("ñ", 120) + " ", repeat("ñ", 120)},  // characters, not bytes
  };
  for (const auto& c : cases) {
    // One item per call, so an empty result can only mean that this heading was refused.
    const auto sections = outline_sections_from_answer({item(c.heading)}, kExcludedOutlineHeadings, 12);
    if (c.kept.empty()) {
      EXPECT_TRUE(sections.empty()) << c.heading;
    } else {
      ASSERT_EQ(sections.size(), 1u) << c.heading;
      EXPECT_EQ(sections[0].heading, c.kept);
    }
  }
}

// Unlike a heading, a long goal or format is cut, to 500 and 40 characters; forty "é" are 80
// bytes. A missing field or one that is not text becomes an empty string and does not cost the
// section its place.
TEST(OutlineSections, GoalAndFormatCutByCharactersAndNotTrimmed) {
  const auto sections = outline_sections_from_answer(
      {
          item("A", repeat("o", 600), repeat("é", 50)),
          json{{"heading", "B"}},
          json{{"heading", "C"}, {"goal", 5}, {"format", nullptr}},
          item("D", "  espacios  ", " tabla "),
      },
      kExcludedOutlineHeadings, kOutlineSectionLimit);
  // Stops the test here if the count is wrong, as the lines below index all four sections.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0], (OutlineSection{"A", repeat("o", 500), repeat("é", 40)}));
  EXPECT_EQ(sections[1], (OutlineSection{"B", "", ""}));
  EXPECT_EQ(sections[2], (OutlineSection{"C", "", ""}));
  EXPECT_EQ(sections[3], (OutlineSection{"D", "  espacios  ", " tabla "}));
}

TEST(OutlineSections, ItemsOfOtherShapesArePassedOverAndTheLimitStopsTheWalk) {
  // Four unusable items stand before the good ones. The twelve results still start at "Sección 1",
  // so passed-over items use up none of the limit.
  std::vector<json> items = {json("Capítulo"), json{{"heading", 3}}, json{{"title", "x"}}, json(nullptr)};
  // These headings differ only in their closing number, which the exclusion comparison ignores,
  // yet all of the first twelve are kept: that comparison is not used to drop repeats.
  for (int i = 1; i <= 20; ++i) items.push_back(item("Sección " + std::to_string(i)));
  const auto twelve = outline_sections_from_answer(items, kExcludedOutlineHeadings, kOutlineSectionLimit);
  ASSERT_EQ(twelve.size(), 12u);
  EXPECT_EQ(twelve.front().heading, "Sección 1");
  EXPECT_EQ(twelve.back().heading, "Sección 12");

  // Excluded items do not count toward the limit.
  const auto two = outline_sections_from_answer({item("Resumen"), item("Uno"), item("Conclusiones"), item("Dos"),
                                                 item("Tres")},
                                                kExcludedOutlineHeadings, 2);
  // With a limit of 2, "Resumen" and "Conclusiones" are skipped without counting and "Tres" is not
  // taken, because "Dos" fills the limit.
  EXPECT_EQ(headings(two), (std::vector<std::string>{"Uno", "Dos"}));
  EXPECT_TRUE(outline_sections_from_answer(items, kExcludedOutlineHeadings, 0).empty());

  // The caller's list of exclusions is the one applied.
  const std::string_view none[] = {"anexo"};
  // With this list "Resumen" passes, so no built-in exclusion is added to the caller's. The entry
  // "anexo" still matches "Anexo:" through the same loose comparison.
  EXPECT_EQ(headings(outline_sections_from_answer({item("Resumen"), item("Anexo:")}, none, 12)),
            (std::vector<std::string>{"Resumen"}));
}

}  // namespace
}  // namespace kavro::agent
