/*
 * Exercises the small collectors that pull facts out of operations, texts and conversations: hosts
 * read, addresses named, chats waiting, sources, context records and words to speak. They are
 * independent of each other and are called on hand-built input. Most inputs mix entries that
 * qualify with near misses, so the expected set shows where each filter draws its line. Sets are
 * used where order and repeats do not matter, vectors where they do.
 */
#include "vertex/evidence/evidence_sets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

using nlohmann::json;
using Set = std::set<std::string>;

agent::Operation observed_operation(std::string status, std::string capability, json result) {
  agent::Operation out;
  out.status = records::OperationStatusText::from_text(status);
  out.proposal.capability = std::move(capability);
  out.result = std::move(result);
  return out;
}

// substantive is json rather than bool so that a case can pass the string "true", which must not
// count as true.
json page_read(std::string url, json substantive = true) {
  return json{{"substantive_text", std::move(substantive)}, {"text", "página"}, {"url", std::move(url)}};
}

TEST(EvidenceSets, HostsOfPagesReallyRead) {
  const std::vector<agent::Operation> operations{
      observed_operation("COMPLETED", "web_read", page_read("https://www.www.Diario.EXAMPLE/nota")),
      observed_operation("COMPLETED", "web_read", page_read("https://bücher.example:8443/x")),
      observed_operation("COMPLETED", "web_read", page_read("no es una dirección")),
      observed_operation("COMPLETED", "web_read", page_read("https://skipped.example/", false)),
      observed_operation("COMPLETED", "web_read", page_read("https://text-true.example/", "true")),
      observed_operation("FAILED", "web_read", page_read("https://failed.example/")),
      observed_operation("COMPLETED", "read_file", page_read("https://file.example/")),
  };
  EXPECT_EQ(collect_substantive_read_hosts(operations), (Set{"diario.example", "xn--bcher-kva.example", ""}));
}

TEST(EvidenceSets, HttpsAddressesNamedInAText) {
  const std::string text =
      "Mira https://a.example/x#uno, y (https://a.example/x#dos). Luego https://b.example/p?q=1),. "
      "HTTPS://c.example/ http://d.example/ https://[nope/ https://e.example]; fin";
  EXPECT_EQ(collect_https_urls_in_text(text),
            (Set{"https://a.example/x", "https://b.example/p?q=1", "https://e.example/"}));
  // Unlike the text collector, this one returns the url member as written: the capital X and the
  // fragment stay.
  EXPECT_EQ(collect_json_urls(json::parse(R"([{"url":"https://X.example/#a"},{"url":3},{},"x"])")),
            (Set{"https://X.example/#a"}));
  EXPECT_EQ(collect_json_urls(json::object()), Set{});
}

TEST(EvidenceSets, ChatsThatWaitOnThePerson) {
  const auto chat = [](std::string id, std::vector<json> messages) {
    records::Conversation conversation;
    conversation.id = std::move(id);
    for (auto& message : messages) conversation.messages.emplace_back(std::move(message));
    return conversation;
  };
  // The last message decides. "done" asked for input earlier but ended COMPLETED, so it no longer
  // waits. An empty chat and a message that is not an object must be passed over without failing.
  const std::vector<records::Conversation> conversations{
      chat("approval", {json{{"verification", "QUESTION_ANSWERED"}}, json{{"verification", "PENDING_USER_APPROVAL"}}}),
      chat("question", {json{{"verification", "PENDING_USER_INPUT"}}}),
      chat("answered", {json{{"verification", "QUESTION_ANSWERED"}}}),
      chat("done", {json{{"verification", "PENDING_USER_INPUT"}}, json{{"verification", "COMPLETED"}}}),
      chat("empty", {}),
      chat("odd", {json("texto")}),
  };
  EXPECT_EQ(collect_waiting_conversation_ids(conversations), (Set{"approval", "question", "answered"}));
}

TEST(EvidenceSets, SourceEntriesOfCompletedReads) {
  const std::vector<agent::Operation> operations{
      observed_operation("COMPLETED", "web_read", json{{"substantive_text", true}, {"text", "uno"}, {"title", "T"}, {"url", "u1"}}),
      observed_operation("COMPLETED", "web_read", json{{"substantive_text", true}, {"url", "sin texto"}}),
      observed_operation("COMPLETED", "web_read", json{{"substantive_text", true}, {"text", "dos"}, {"title", 4}, {"url", "u2"}}),
      observed_operation("COMPLETED", "web_read", json{{"substantive_text", false}, {"text", "tres"}, {"url", "u3"}}),
  };
  // A read without text yields no source, but a title of the wrong type just becomes empty. Order
  // follows the operations.
  EXPECT_EQ(completed_web_read_sources(operations),
            (std::vector<ReadSourceEntry>{{"u1", "T", "uno"}, {"u2", "", "dos"}}));
}

TEST(EvidenceSets, DelegationContextKeepsSixProjectReads) {
  json records = json::array();
  records.push_back(json{{"capability", "web_read"}, {"status", "COMPLETED"}});
  records.push_back(json{{"capability", "inspect_project"}, {"status", "FAILED"}});
  // Seven qualifying reads, one above the limit of six, after two records that fail on capability
  // and on status.
  for (int i = 0; i < 7; ++i) records.push_back(json{{"capability", "read_file"}, {"n", i}, {"status", "COMPLETED"}});
  const json kept = delegation_context_records(records);
  ASSERT_EQ(kept.size(), 6u);
  // The first six are kept, n 0 to 5, and the rejected records use up none of the six places.
  EXPECT_EQ(kept[0]["n"], 0);
  EXPECT_EQ(kept[5]["n"], 5);
}

TEST(EvidenceSets, WordsWithoutLinksAndLinesWithoutFences) {
  using Words = std::vector<std::string_view>;
  // A word goes when it begins with http once its opening bracket is set aside, so a bare http
  // goes as well, while htt(p and (nota) stay whole.
  EXPECT_EQ(speech_text_words_without_links("Lee (https://a.example) y <http://b> o (nota) http htt(p"),
            (Words{"Lee", "y", "o", "(nota)", "htt(p"}));
  // The indented fence line goes together with its language tag, the carriage return is removed,
  // and the final newline does not produce an empty last line.
  EXPECT_EQ(lines_without_code_fences("Una frase.\n  ```json\n{\"a\": 1}\r\n```\n"),
            (Words{"Una frase.", "{\"a\": 1}"}));
  // Blank lines inside the text are kept. Backticks after other characters are not a fence, and
  // trailing spaces survive.
  EXPECT_EQ(lines_without_code_fences("a\n\nb``` \n"), (Words{"a", "", "b``` "}));
}

}  // namespace
}  // namespace kavro::vertex
