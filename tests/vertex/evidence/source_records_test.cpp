/*
 * Checks the path from operation records to the source records given to a review. Completed web
 * reads with real text are selected first, their lengths are measured, and each text is then cut
 * to its own budget. The full review record is the base for comparison: the deep-research form,
 * the coverage list and the list of URLs must agree with it. A last test covers the progress lines
 * and link targets made from pages read.
 */
#include "vertex/evidence/source_records.hpp"
#include "vertex/evidence/text_budgets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The status goes through from_text, so a test can also pass a spelling that is not a valid status
// name.
agent::Operation read_operation(std::string id, std::string status, std::string capability, json result) {
  agent::Operation out;
  out.id = std::move(id);
  out.status = records::OperationStatusText::from_text(status);
  out.proposal.capability = std::move(capability);
  out.result = std::move(result);
  return out;
}

// The flag is a json value and not a bool, so that a case can pass the text "true" and show that
// it is not accepted.
json read_page(std::string url, std::string text, json substantive = true) {
  return json{{"coverage", "RESPONSE_BODY_READ"}, {"retrieved_at_ms", 1'760'000'000'000}, {"sha256", std::string(64, 'a')},
              {"substantive_text", std::move(substantive)}, {"text", std::move(text)}, {"title", "T"},
              {"url", std::move(url)}};
}

// The flag must be the boolean true, and the status must match in case, which leaves out "b" and
// "d". A read with neither url nor text, as in "f", still counts as a source; later steps have to
// cope with the missing fields.
TEST(SourceRecords, OnlyCompletedSubstantiveWebReadsAreSources) {
  const std::vector<agent::Operation> operations{
      read_operation("a", "COMPLETED", "web_read", read_page("https://a.example/", "x")),
      read_operation("b", "completed", "web_read", read_page("https://b.example/", "x")),
      read_operation("c", "COMPLETED", "web_read", read_page("https://c.example/", "x", false)),
      read_operation("d", "COMPLETED", "web_read", read_page("https://d.example/", "x", "true")),
      read_operation("e", "COMPLETED", "read_file", read_page("https://e.example/", "x")),
      read_operation("f", "COMPLETED", "web_read", json{{"substantive_text", true}}),
      read_operation("g", "FAILED", "web_read", read_page("https://g.example/", "x")),
      read_operation("h", "COMPLETED", "web_read", "no es objeto"),
  };
  std::vector<std::string> ids;
  for (const ReadSource source : completed_substantive_web_reads(operations)) ids.push_back(source->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "f"}));
}

TEST(SourceRecords, RecordsAreWrittenByteForByte) {
  const std::vector<agent::Operation> operations{
      read_operation("a", "COMPLETED", "web_read", read_page("https://a.example/", "0123456789")),
      read_operation("b", "COMPLETED", "web_read", read_page("https://b.example/", "áéíóúáéíóú")),
      read_operation("c", "COMPLETED", "web_read", json{{"substantive_text", true}, {"text", 5}}),
  };
  // Sources are pointers into the operations vector, so that vector must outlive them and must not
  // grow while they are in use.
  const std::vector<ReadSource> sources{&operations[0], &operations[1], &operations[2]};
  // Lengths are in characters: the accented text takes 20 bytes and still counts 10. A text that
  // is not a string counts 0.
  EXPECT_EQ(web_read_text_lengths(sources), (std::vector<std::uint64_t>{10, 10, 0}));

  // Budgets match sources by position. The first is one below its text's length and forces a cut,
  // the second fits exactly, and the third is more than its empty text can use.
  const std::vector<std::uint64_t> budgets{9, 10, 4};
  const std::string marker(kMiddleCutMarker);
  const json review = research_review_source_records(sources, budgets);
  ASSERT_EQ(review.size(), 3u);
  // A budget of 9 gives 4 characters to the head and 5 to the tail, so only the character at index
  // 4 is lost; ranges are half-open. The cut text is put through dump() because the marker holds
  // line breaks that JSON must escape.
  EXPECT_EQ(review[0].dump(),
            R"({"provided_ranges":[{"end":4,"start":0},{"end":10,"start":5}],"retrieval_coverage":"RESPONSE_BODY_READ",)"
            R"("retrieved_at_ms":1760000000000,"review_characters":9,"sha256":")" + std::string(64, 'a') +
                R"(","source_characters":10,"text":)" + json("0123" + marker + "56789").dump() +
                R"(,"url":"https://a.example/"})");
  EXPECT_EQ(review[1]["text"], "áéíóúáéíóú");
  EXPECT_EQ(review[1]["provided_ranges"].dump(), R"([{"end":10,"start":0}])");
  EXPECT_EQ(review[1]["review_characters"], review[1]["source_characters"]);
  // Missing fields are written as null and not left out, so a record has the same keys whatever
  // the page returned.
  EXPECT_EQ(review[2].dump(),
            R"({"provided_ranges":[{"end":0,"start":0}],"retrieval_coverage":null,"retrieved_at_ms":null,)"
            R"("review_characters":0,"sha256":null,"source_characters":0,"text":"","url":null})");

  // The deep-research record is the review record without its two retrieval fields, 8 keys against
  // 6; the loop removes them and expects the rest to be identical.
  const json deep = deep_research_source_records(sources, budgets);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(review[i].size(), 8u);
    EXPECT_EQ(deep[i].size(), 6u);
    json trimmed = review[i];
    trimmed.erase("retrieval_coverage");
    trimmed.erase("retrieved_at_ms");
    EXPECT_EQ(deep[i].dump(), trimmed.dump());
  }

  // A source without a URL keeps its place as null, so positions still line up with the records.
  EXPECT_EQ(review_source_urls(review).dump(), R"(["https://a.example/","https://b.example/",null])");
  EXPECT_EQ(review_coverage_records_json(review)[2].dump(),
            R"({"provided_ranges":[{"end":0,"start":0}],"review_characters":0,"sha256":null,"source_characters":0,"url":null})");
  // These pairs carry the stored text as it is, without budget or marker, and even the number 5 is
  // passed through.
  EXPECT_EQ(research_review_url_text_pairs(sources).dump(),
            R"([{"text":"0123456789","url":"https://a.example/"},{"text":"áéíóúáéíóú","url":"https://b.example/"},)"
            R"({"text":5,"url":null}])");
  EXPECT_EQ(deep_research_url_text_pairs(sources), research_review_url_text_pairs(sources));
  EXPECT_EQ(research_review_source_records({}, {}), json::array());
}

TEST(SourceRecords, ProgressItemsAndLinkTargetsOfPagesRead) {
  const std::string title_100(100, 't');
  const json pages = json::parse(R"([
    {"domain": "", "title": "Informe", "url": "https://x.example/"},
    {"title": "  Datos abiertos  ", "url": "https://www.Portal.example/a?b"},
    {"domain": "c.example", "title": "   ", "url": 5},
    {"domain": 7, "title": 3}
  ])");
  json with_long = pages;
  // The title has 100 characters and the progress line keeps the first 70.
  with_long.push_back(json{{"domain", "d.example"}, {"title", title_100}, {"url", "https://d.example/"}});
  const json items = web_result_progress_items(with_long);
  const std::vector<std::string> texts{"Leída  · Informe", "Leída Portal.example · Datos abiertos", "Leída c.example",
                                       "Leída ", "Leída d.example · " + std::string(70, 't')};
  ASSERT_EQ(items.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json expected{{"status", "completed"}, {"text", texts[i]}};
    EXPECT_EQ(items[i].dump(), expected.dump()) << i;
  }
  // Entries whose url is absent or not a string are skipped here, so this list can be shorter than
  // the pages.
  EXPECT_EQ(source_urls_from_json(pages),
            (std::vector<std::string>{"https://x.example/", "https://www.Portal.example/a?b"}));
}

}  // namespace
}  // namespace kavro::vertex
