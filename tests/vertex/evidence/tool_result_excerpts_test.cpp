/*
 * Checks the compact records that carry tool results into later steps. Finalization records hold
 * bounded texts and are grouped into observed and failed receipts; search metadata is reduced to
 * its queries and links; native evidence keeps selected fields of work other than web reads.
 * Report passages are split by line and given ids. Most tests compare compact JSON dumps, in which
 * nlohmann::json puts the keys in sorted order, so a field added or lost makes them fail.
 */
#include "vertex/evidence/tool_result_excerpts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The query is the last argument because it doubles as the profile in several of the expected
// records.
agent::Operation tool_operation(std::string id, std::string status, std::string capability, json result,
                           std::string path = "", std::string query = "") {
  agent::Operation out;
  out.id = std::move(id);
  out.status = records::OperationStatusText::from_text(status);
  out.proposal.capability = std::move(capability);
  out.proposal.path = std::move(path);
  out.proposal.query = std::move(query);
  out.result = std::move(result);
  return out;
}

std::string copies_of(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The coverage mark is written whenever the text is a string, even if nothing was cut, and it
// replaces a mark already there. When the text is not a string or there is no result, the result
// is copied without a mark.
TEST(ToolResultExcerpts, FinalizationRecordsAreBoundedAndMarked) {
  struct Case {
    const char* name;
    json result;
    std::string record;  // compact JSON
  };
  // This is 4,000 characters: 3,999 letters and one symbol of four bytes. With the "b" added in
  // the case it is one too long, and only the "b" may go; a limit in bytes would also lose the
  // symbol.
  const std::string cut_text = copies_of("a", 3'999) + "𝄞";
  const Case cases[] = {
      {"a short text is still marked", json{{"model_coverage", "OTRA"}, {"text", "diez letra"}},
       R"({"capability":"read_file","operation_id":"op-1","path":"notas.md","profile":"q","result":)"
       R"({"model_coverage":"BOUNDED_FINALIZATION_EXCERPT","text":"diez letra"}})"},
      {"a cut never splits a character", json{{"text", cut_text + "b"}},
       R"({"capability":"read_file","operation_id":"op-1","path":"notas.md","profile":"q","result":)"
       R"({"model_coverage":"BOUNDED_FINALIZATION_EXCERPT","text":")" + cut_text + R"("}})"},
      {"a text that is no string is copied", json{{"text", 3}},
       R"({"capability":"read_file","operation_id":"op-1","path":"notas.md","profile":"q","result":{"text":3}})"},
      {"no result", nullptr,
       R"({"capability":"read_file","operation_id":"op-1","path":"notas.md","profile":"q","result":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finalization_observed_record(tool_operation("op-1", "COMPLETED", "read_file", c.result, "notas.md", "q")).dump(),
              c.record);
  }
  // The target is the query here because the path is empty, and an error that the result lacks is
  // written as null.
  EXPECT_EQ(finalization_failed_record(tool_operation("op-2", "FAILED", "web_read", json::object(), "", "https://x/")).dump(),
            R"({"capability":"web_read","error":null,"target":"https://x/"})");
  // With neither path nor query the target is an empty text, not null.
  EXPECT_EQ(finalization_failed_record(tool_operation("op-2", "FAILED", "git_inspect", json{{"error", "No"}})).dump(),
            R"({"capability":"git_inspect","error":"No","target":""})");

  // A pending operation is neither observed nor failed, so it appears in neither list and the
  // receipts keep two empty arrays.
  std::vector<agent::Operation> none{tool_operation("p", "PENDING", "write_file", nullptr)};
  EXPECT_EQ(finalization_receipts("o", none).dump(), R"({"failed":[],"objective":"o","observed":[]})");
}

// Missing chunks give null sources, while chunks that hold no web link give an empty list.
// Metadata that is not an object is read as if it had no fields.
TEST(ToolResultExcerpts, SearchSummariesListLinksNotReadings) {
  json chunks = json::array();
  for (int i = 0; i < 20; ++i) chunks.push_back(json{{"web", {{"uri", "https://s" + std::to_string(i) + ".example/"}}}});
  // A chunk of another kind goes in front to show that it uses up no place: 16 links are still
  // returned, from s0 to s15. A limit applied before the filter would return 15.
  chunks.insert(chunks.begin(), json{{"retrievedContext", {}}});
  struct Case {
    const char* name;
    json metadata;
    std::string summary;
  };
  const Case cases[] = {
      {"no chunks, no queries", json::object(),
       R"({"interpretation":"SEARCH_METADATA_NOT_SOURCE_READING","queries":null,"sources":null})"},
      {"chunks without web", json{{"groundingChunks", {json::object()}}, {"webSearchQueries", {"puerto"}}},
       R"({"interpretation":"SEARCH_METADATA_NOT_SOURCE_READING","queries":["puerto"],"sources":[]})"},
      {"not an object", "texto",
       R"({"interpretation":"SEARCH_METADATA_NOT_SOURCE_READING","queries":null,"sources":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grounding_search_summary(c.metadata).dump(), c.summary);
  }
  const json many = grounding_search_summary(json{{"groundingChunks", chunks}});
  ASSERT_EQ(many["sources"].size(), 16u);
  EXPECT_EQ(many["sources"][0]["uri"], "https://s0.example/");
  EXPECT_EQ(many["sources"][15]["uri"], "https://s15.example/");

  EXPECT_EQ(grounding_search_summaries(json::array({json::object(), json::object()})).size(), 2u);
  // Thirteen entries are cut to twelve, and a value that is not an array gives an empty one.
  EXPECT_EQ(grounding_search_summaries(json(std::vector<json>(13, json::object()))).size(), 12u);
  EXPECT_EQ(grounding_search_summaries(json::object()), json::array());
}

// The stdout field of op-1 must not be carried over, while its exit code, hash and test count are.
// The failed write has none of these and shows null in their place, so the keys are the same for
// both records. The web read between them leaves no gap or placeholder.
TEST(ToolResultExcerpts, NativeEvidenceLeavesWebReadsOut) {
  const std::vector<agent::Operation> operations{
      tool_operation("op-1", "COMPLETED", "isolated_command",
                json{{"exit_code", 0}, {"sha256", "ab"}, {"stdout", "ok"}, {"test_count_observed", 4}}, "", "python_test"),
      tool_operation("op-2", "COMPLETED", "web_read", json{{"text", "página"}}),
      tool_operation("op-3", "FAILED", "write_file", json{{"error", "No"}}, "a.txt"),
  };
  const json records = native_evidence_records(operations);
  EXPECT_EQ(records.dump(),
            R"([{"capability":"isolated_command","exit_code":0,"id":"op-1","path":"","profile":"python_test",)"
            R"("sha256":"ab","status":"COMPLETED","test_count_observed":4},)"
            R"({"capability":"write_file","exit_code":null,"id":"op-3","path":"a.txt","profile":"","sha256":null,)"
            R"("status":"FAILED","test_count_observed":null}])");
}

// An id is R and the zero-based line index, and short lines count in the numbering even though
// they are dropped. So the third line of the first report is R2 although it is the only passage.
TEST(ToolResultExcerpts, ReportPassagesKeepTheirLineNumbers) {
  struct Case {
    const char* name;
    std::string report;
    std::string passages;
  };
  // In the white-space case the first two lines collapse to "a b c d e f", 11 characters, one
  // below the minimum; outer spaces do not count. The third collapses to 13 and is kept, but its
  // text is the line as written. Only a carriage return at the end of a line is removed.
  const Case cases[] = {
      {"a short title and a blank line keep their numbers", "# Título\n\nEl puerto abrirá el martes.\r\n",
       R"([{"id":"R2","text":"El puerto abrirá el martes."}])"},
      {"white space collapses before counting", "a    b  c  d  e  f\n a b c d e f \n  a b c d e f g",
       R"([{"id":"R2","text":"  a b c d e f g"}])"},
      {"twelve characters are enough", "abcdefghijkl\nabcdefghijk",
       R"([{"id":"R0","text":"abcdefghijkl"}])"},
      {"an empty report", "", "[]"},
      {"a carriage return inside a line stays", "Primera línea larga\rsigue aquí\n",
       R"([{"id":"R0","text":"Primera línea larga\rsigue aquí"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_passage_records(c.report).dump(), c.passages);
  }
  // A line of white space alone collapses to nothing, so no record is returned, whatever its
  // index.
  EXPECT_FALSE(report_passage_record(3, " \t ").has_value());
}

}  // namespace
}  // namespace kavro::vertex
