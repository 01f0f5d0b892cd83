// Proposal: its exact text, its two read forms and the texts of its refusals.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/mode.hpp"
#include "agent/proposal.hpp"
#include "records/json_value.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

// Leaving out path, text and query is no error: each reads as an empty string. Writing the result
// shows that the reading loses the difference between an absent and an empty parameter, since all
// four fields come out.
TEST(Proposal, MissingParametersReadAsEmptyAndAreAlwaysWritten) {
  auto proposal = proposal_from_json_text(R"({"capability":"read_file"})");
  ASSERT_TRUE(proposal.has_value()) << proposal.error();
  EXPECT_EQ(*proposal, (Proposal{"read_file", "", "", ""}));
  std::string text;
  ASSERT_TRUE(proposal_write_json(*proposal, text).has_value());
  EXPECT_EQ(text, R"({"capability":"read_file","path":"","text":"","query":""})");
}

TEST(Proposal, CompactWriterKeepsFieldOrderAndTheValueFormSortsKeys) {
  const Proposal proposal{"write_file", "docs/informe.md", "# Informe\n\"hola\"", "q"};
  std::string text;
  ASSERT_TRUE(proposal_write_json(proposal, text).has_value());
  // The compact text keeps capability, path, text, query. The value form is a JSON object whose
  // keys nlohmann sorts, so below query comes before text. Code that compares or hashes the
  // written text must stick to one of the two forms.
  EXPECT_EQ(text, R"({"capability":"write_file","path":"docs/informe.md","text":"# Informe\n\"hola\"","query":"q"})");
  auto value = proposal_to_json_value(proposal);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(records::json_value_to_string(*value).value(),
            R"({"capability":"write_file","path":"docs/informe.md","query":"q","text":"# Informe\n\"hola\""})");
  // Both forms read back to the same proposal, the escaped line feed and quotes included.
  EXPECT_EQ(proposal_from_json_value(*value).value(), proposal);
  EXPECT_EQ(proposal_from_json_text(text).value(), proposal);
}

// Each position is the last byte read when the refusal happens. In the first row the null fills
// columns 34 to 37, hence column 37. An unknown or duplicate key is refused at its closing quote,
// before its value is looked at, and a missing capability only at the closing brace.
TEST(Proposal, ReadFailuresFromText) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"capability":"read_file","path":null})", "invalid type: null, expected a string at line 1 column 37"},
      {R"({"capability":"search","query":"x","limit":3})",
       "unknown field `limit`, expected one of `capability`, `path`, `text`, `query` at line 1 column 42"},
      {R"({"capability":"search","Path":"a"})",
       "unknown field `Path`, expected one of `capability`, `path`, `text`, `query` at line 1 column 29"},
      {R"({"path":"a"})", "missing field `capability` at line 1 column 12"},
      {R"({"capability":"a","capability":"b"})", "duplicate field `capability` at line 1 column 30"},
      {R"({"capability":7})", "invalid type: integer `7`, expected a string at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct Proposal with 4 elements at line 1 column 2"},
      {R"(["a","b","c","d","e"])", "trailing characters at line 1 column 18"},
      {R"(["a",null])", "invalid type: null, expected a string at line 1 column 9"},
      {R"("read_file")", "invalid type: string \"read_file\", expected struct Proposal at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto proposal = proposal_from_json_text(c.text);
    // The assertion comes before error() because an expected that holds a value has no error to
    // read.
    ASSERT_FALSE(proposal.has_value()) << c.text;
    EXPECT_EQ(proposal.error(), c.error) << c.text;
  }
}

// A parsed value has no text position, so the sentences end without line and column. An array of
// five also fails differently: from text the fifth element is met as trailing characters, while
// here the whole length is known and reported.
TEST(Proposal, ReadFailuresFromAValue) {
  const struct {
    json value;
    std::string error;
  } cases[] = {
      {json::parse(R"({"capability":"read_file","path":null})"), "invalid type: null, expected a string"},
      {json::parse(R"({"capability":"search","limit":3,"query":"x"})"),
       "unknown field `limit`, expected one of `capability`, `path`, `text`, `query`"},
      {json::parse(R"({"path":"a"})"), "missing field `capability`"},
      {json::parse(R"([])"), "invalid length 0, expected struct Proposal with 4 elements"},
      {json::parse(R"(["a","b","c","d","e"])"), "invalid length 5, expected fewer elements in array"},
      {json(5), "invalid type: integer `5`, expected struct Proposal"},
      {json(true), "invalid type: boolean `true`, expected struct Proposal"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposal_from_json_value(c.value).error(), c.error) << c.value.dump();
}

TEST(Proposal, ArrayFormFillsMissingTrailingParameters) {
  EXPECT_EQ(proposal_from_json_text(R"(["search"])").value(), (Proposal{"search", "", "", ""}));
  EXPECT_EQ(proposal_from_json_text(R"(["search","src","","todo"])").value(), (Proposal{"search", "src", "", "todo"}));
  EXPECT_EQ(proposal_from_json_value(json::parse(R"(["read_file","a.txt"])")).value(),
            (Proposal{"read_file", "a.txt", "", ""}));
}

// Reading does not check the capability against the known list, so a caller must ask
// is_known_capability itself. That check is exact in case.
TEST(Proposal, AnyCapabilityTextIsReadAndTheKnownOnesAreListedInOrder) {
  EXPECT_EQ(proposal_from_json_text(R"({"capability":"format_disk"})").value().capability, "format_disk");
  EXPECT_FALSE(is_known_capability("format_disk"));
  EXPECT_FALSE(is_known_capability("Read_file"));
  EXPECT_TRUE(is_known_capability("report"));
  EXPECT_EQ(kCapabilities.front(), "list_files");
  // Pins a position inside the list as well as its ends: inserting or moving an entry before
  // web_read breaks this line.
  EXPECT_EQ(kCapabilities[16], "web_read");
  EXPECT_EQ(kCapabilities.back(), "report");
}

// The number is the field's place in the written order, from 0 for capability to 3 for query.
TEST(Proposal, FieldsByName) {
  EXPECT_EQ(proposal_field_from_name("capability").value(), 0u);
  EXPECT_EQ(proposal_field_from_name("query").value(), 3u);
  EXPECT_EQ(proposal_field_from_name("Path").error(),
            "unknown field `Path`, expected one of `capability`, `path`, `text`, `query`");
}

TEST(Mode, ReadByNameOnlyWithItsExactCase) {
  EXPECT_EQ(records::read_json_text_as<Mode>(R"("FullControl")").value(), Mode::FullControl);
  // A mode is also accepted as an object with the name as its single key and null as its value;
  // writing gives the plain string.
  EXPECT_EQ(records::read_json_text_as<Mode>(R"({"Automatic":null})").value(), Mode::Automatic);
  EXPECT_EQ(records::read_json_text_as<Mode>(R"("ask")").error(),
            "unknown variant `ask`, expected one of `Ask`, `Automatic`, `FullControl` at line 1 column 5");
  EXPECT_EQ(records::read_json_value_as<Mode>(json("ask")).error(),
            "unknown variant `ask`, expected one of `Ask`, `Automatic`, `FullControl`");
  std::string text;
  ASSERT_TRUE(records::write_json_as(Mode::Automatic, text).has_value());
  EXPECT_EQ(text, R"("Automatic")");
}

}  // namespace
}  // namespace kavro::agent
