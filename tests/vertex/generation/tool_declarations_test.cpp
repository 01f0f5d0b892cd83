/*
 * Checks the JSON that tells the model which functions it may call. build_tool_declarations
 * returns an array with one object, whose functionDeclarations list is the same length and order
 * whether its flag is true or false; the flag changes the capabilities an operation may name. The
 * tests look entries up by name through one helper and compare whole JSON fragments, so an added
 * key fails as much as a missing one. The search step has a separate tool list.
 */
#include "vertex/generation/tool_declarations.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Returns a reference into tools, so the caller must keep that JSON in a variable for as long as
// it uses the result. The order of the list does not matter here, since the first entry with the
// name is taken.
const json& declaration(const json& tools, std::string_view name) {
  for (const auto& entry : tools[0]["functionDeclarations"]) {
    if (entry["name"] == name) return entry;
  }
  // Static, so that the reference returned stays valid. Indexing this null by key throws in the
  // caller, which ends the test after the failure below has named the missing declaration.
  static const json none;
  ADD_FAILURE() << "no declaration " << name;
  return none;
}

TEST(ToolDeclarations, ThirteenInTheirOrderAlways) {
  for (bool all : {false, true}) {
    const json tools = build_tool_declarations(all);
    ASSERT_EQ(tools.size(), 1u);
    // functionDeclarations is the only key, so googleSearch is not offered in the same object.
    ASSERT_EQ(tools[0].size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : tools[0]["functionDeclarations"]) {
      names.push_back(entry["name"]);
      EXPECT_EQ(entry.size(), 3u) << entry["name"];
      EXPECT_EQ(entry["parameters"]["type"], "OBJECT") << entry["name"];
    }
    // Comparing whole vectors catches a missing, repeated or moved name at once.
    EXPECT_EQ(names, (std::vector<std::string>{"kavro_operation", "kavro_search", "kavro_source", "kavro_question",
                                               "kavro_skill", "kavro_delegate", "kavro_mission", "kavro_plan",
                                               "kavro_document", "kavro_image", "kavro_video", "kavro_skill_load",
                                               "kavro_skill_save"}));
  }
  EXPECT_EQ(search_step_tools(), json::parse(R"([{"googleSearch":{}}])"));
}

TEST(ToolDeclarations, WithoutAFolderOnlyTwoCapabilitiesAreOffered) {
  const json narrow = build_tool_declarations(false);
  const json wide = build_tool_declarations(true);
  const json two = json::array({"analyze_text", "web_read"});
  const json all = json::parse(R"(["list_files","read_file","search","write_file","analyze_text","verify_json",
      "git_inspect","local_command","isolated_command","inspect_project","export_docx","export_pdf","export_xlsx",
      "export_pptx","export_chart","pdf_analysis","web_read","audio_analysis","video_probe_temporal","audio_master",
      "dependency_fetch","report"])");
  // The pairs hold pointers, so neither the tool lists nor the expected arrays are copied. Array
  // equality also fixes the order of the capabilities: two without the flag, 22 with it.
  for (const auto& [tools, expected] : {std::pair{&narrow, &two}, std::pair{&wide, &all}}) {
    const json& operation = declaration(*tools, "kavro_operation")["parameters"];
    EXPECT_EQ(operation["properties"]["capability"]["enum"], *expected);
    const json& proposal =
        declaration(*tools, "kavro_mission")["parameters"]["properties"]["steps"]["items"]["properties"]["proposal"];
    // A mission step embeds the operation's whole schema, enum included. Without the flag a step
    // can therefore propose only analyze_text or web_read; a copy that kept the wide enum would
    // fail on the first pair.
    EXPECT_EQ(proposal, operation);
  }
  // Nothing else of the operation changes.
  EXPECT_EQ(declaration(narrow, "kavro_operation")["description"], declaration(wide, "kavro_operation")["description"]);
  EXPECT_EQ(declaration(narrow, "kavro_operation")["parameters"]["required"], json::array({"capability"}));
}

TEST(ToolDeclarations, SchemasCarryTheirBoundsAndRequiredLists) {
  const json tools = build_tool_declarations(true);
  const json& mission = declaration(tools, "kavro_mission")["parameters"];
  EXPECT_EQ(mission["required"], json::array({"objective", "steps"}));
  EXPECT_EQ(mission["properties"]["steps"]["items"]["required"], json::array({"id", "proposal"}));
  const json& controls = mission["properties"]["controls"];
  EXPECT_EQ(controls["type"], "ARRAY");
  EXPECT_EQ(controls["items"]["required"], json::array({"step"}));
  const json& retry = controls["items"]["properties"]["retry"];
  EXPECT_EQ(retry["required"], json::array({"max_attempts"}));
  // The whole object is compared, so the bounds 2 and 3 are fixed and so is the absence of further
  // keys. Key order in the parsed text does not matter.
  EXPECT_EQ(retry["properties"]["max_attempts"], json::parse(R"({"type":"INTEGER","minimum":2,"maximum":3})"));
  EXPECT_EQ(controls["items"]["properties"]["condition"]["properties"]["equals"]["anyOf"],
            json::parse(R"([{"type":"STRING"},{"type":"NUMBER"},{"type":"BOOLEAN"}])"));
  EXPECT_EQ(controls["items"]["properties"]["bindings"]["items"]["required"], json::array({"field", "source", "pointer"}));

  const json& source = declaration(tools, "kavro_source")["parameters"]["properties"];
  // start has a lower bound only, while limit is held between 1 and 16000.
  EXPECT_EQ(source["start"], json::parse(R"({"type":"INTEGER","minimum":0})"));
  EXPECT_EQ(source["limit"], json::parse(R"({"type":"INTEGER","minimum":1,"maximum":16000})"));

  const json& plan = declaration(tools, "kavro_plan")["parameters"];
  // contains is used because indexing a const object by a missing key is undefined. A plan may
  // leave out each of its properties, but an item that is given needs its content.
  EXPECT_FALSE(plan.contains("required"));
  EXPECT_EQ(plan["properties"]["items"]["items"]["required"], json::array({"content"}));
  EXPECT_EQ(plan["properties"]["items"]["items"]["properties"]["status"]["enum"],
            json::array({"pending", "in_progress", "completed"}));

  const json& seconds = declaration(tools, "kavro_video")["parameters"]["properties"]["seconds"];
  // The permitted lengths stand in the description alone: the schema has no enum or bounds for
  // them.
  EXPECT_EQ(seconds, json::parse(R"({"type":"INTEGER","description":"4, 6 u 8"})"));
  EXPECT_EQ(declaration(tools, "kavro_question")["parameters"]["properties"]["recommended"], json::parse(R"({"type":"INTEGER"})"));
  EXPECT_EQ(declaration(tools, "kavro_skill_save")["parameters"]["required"],
            json::array({"name", "description", "when_to_use", "instructions"}));
  EXPECT_EQ(declaration(tools, "kavro_image")["parameters"]["properties"]["aspect_ratio"]["enum"],
            json::array({"1:1", "3:2", "2:3", "4:3", "3:4", "16:9", "9:16"}));
}

}  // namespace
}  // namespace kavro::vertex
