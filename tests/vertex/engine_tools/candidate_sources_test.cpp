// The reading of a search's candidate pages through the real agent runtime and web reader, with
// the sites on a loopback peer: which candidates are opened, in which batches, what each read
// leaves behind, and the further excerpts the model may ask of a page read.
#include "vertex/engine_tools/candidate_sources.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/http/host_map.hpp"
#include "common/utf8.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "flow_control/operations.hpp"
#include "peers/scripted_peer.hpp"
#include "tool_steps_fixture.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Enough text for a page to count as really read.
std::string article(std::string_view title, std::size_t characters = 900) {
  // The repeated sentence is plain ASCII, so the resize cannot cut through a character, and byte
  // offsets in the page text equal character offsets. The range test below relies on that.
  std::string text;
  while (text.size() < characters) text += "El puerto movio 1,2 millones de contenedores. ";
  text.resize(characters);
  return "<html><head><title>" + std::string(title) + "</title></head><body><p>" + text + "</p></body></html>";
}

// The domain is given separately from the address, so a test can make the two disagree.
json candidate(std::string uri, std::string domain) { return json{{"domain", domain}, {"title", "t"}, {"uri", uri}}; }

// Runs read_candidate_sources against one loopback peer that stands in for all the test sites. The
// observations, the public progress and the events live in the fixture and grow from one read to
// the next, which lets a test play several searches of the same turn. Tests that count them after
// an earlier read have to clear them or include what was there.
class CandidateSourcesTest : public ToolStepsTest {
 protected:
  void SetUp() override {
    ToolStepsTest::SetUp();
    // Dropping the three characters of "/p/" leaves the page's name as its title: "/p/a" is titled
    // "a".
    site_.route("page", "GET", "/p/.*", [](const peers::ReceivedRequest& request) {
      return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8", article(request.path.substr(3)));
    });
    // Answers 200 with too little text to count as a page read, so a successful request can be
    // told apart from a useful page.
    site_.route("thin", "GET", "/thin/.*", [](const peers::ReceivedRequest&) {
      return peers::ScriptedAnswer::text(200, "text/html", "<html><body><p>Poco.</p></body></html>");
    });
    site_.route("missing", "GET", "/missing", [](const peers::ReceivedRequest&) {
      return peers::ScriptedAnswer::text(404, "text/html", "no");
    });
    // The peer is started before its base URL is copied into the host map below.
    site_.start();
    std::map<std::string, std::string> hosts;
    for (std::string host : {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example",
                             "news.read.example", "x.example", "y.example", "z.example"}) {
      hosts[host] = site_.base_url();
    }
    for (int i = 0; i < 30; ++i) hosts["h" + std::to_string(i) + ".example"] = site_.base_url();
    auto map = common::http::HostMap::make(hosts);
    ASSERT_TRUE(map.has_value()) << map.error();
    // The runtime must hold the map before the first read, since the web reader gets its sites
    // through it.
    runtime_->host_map = std::make_shared<const common::http::HostMap>(std::move(*map));
    // Automatic mode lets the reads run without asking. The test that grants Ask instead sees them
    // stay pending.
    grant(agent::Mode::Automatic);
  }

  // Destroying a std::jthread joins it, so clearing the list waits for the read jobs while the
  // peer and the rest of the fixture they use are still alive.
  void TearDown() override { workers_.clear(); }

  // Each job handed over by the reader gets a thread of its own, kept in workers_ until TearDown.
  // The cancel flag, the observations and the progress are the fixture's, so successive calls
  // share them.
  std::expected<CandidateReading, std::string> read(const std::vector<json>& candidates) {
    return read_candidate_sources(adaptive_mission_, runtime_, conversation_, candidates, channel_, cancel_,
                                  observations_, public_progress_,
                                  [this](std::function<void()> job) { workers_.emplace_back(std::move(job)); });
  }

  // A message without a stage adds an empty string, so the list keeps one entry for each event and
  // an unexpected message shows up in a comparison.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const json& message : events_.messages()) out.push_back(message.value("stage", ""));
    return out;
  }

  // Paths come in the order the peer received them, which is not fixed for reads of the same
  // batch.
  std::vector<std::string> fetched_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : site_.received()) paths.push_back(request.path);
    return paths;
  }

  peers::ScriptedPeer site_;
  // This is the flag passed to the reader, distinct from the chat's flag held in the runtime's
  // cancellation state. The stop test checks that raising this one leads to the other being
  // raised.
  common::CancelFlag cancel_ = common::make_cancel_flag();
  // Declared last, so it is destroyed first: any thread still listed is joined before the peer and
  // the cancel flag go away.
  std::vector<std::jthread> workers_;
};

TEST_F(CandidateSourcesTest, SixSitesAreReadFourAtATimeAndReportedInCandidateOrder) {
  // The first page answers last: the records still follow the candidates.
  auto slow = peers::ScriptedAnswer::text(200, "text/html; charset=utf-8", article("a"));
  // With 300 ms before its head, page "a" finishes after the other three of its batch, so an order
  // by completion would fail the checks below.
  slow.head_delay = std::chrono::milliseconds(300);
  // The predicate ties the slow answer to "/p/a"; otherwise whichever request arrived first could
  // take it.
  site_.enqueue_matching("page", [](const peers::ReceivedRequest& request) { return request.path == "/p/a"; },
                         std::move(slow));
  std::vector<json> candidates;
  for (std::string site : {"a", "b", "c", "d", "e", "f"}) {
    candidates.push_back(candidate("https://" + site + ".example/p/" + site, site + ".example"));
  }
  auto reading = read(candidates);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_EQ(reading->pages_not_read, 0u);
  ASSERT_EQ(reading->pages.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(reading->pages[i]["domain"], candidates[i]["domain"]);
    EXPECT_EQ(reading->pages[i]["url"], candidates[i]["uri"]);
    // The observations follow the candidates as well, so index i means the same site in the pages,
    // in the observations and in the candidates.
    EXPECT_EQ(reading->pages[i]["operation_id"], observations_[i].id);
    EXPECT_EQ(reading->pages[i]["model_coverage"], "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES");
  }
  // Six candidates make a batch of four and one of two. Each batch is announced once with its
  // domains, then its steps follow in candidate order, and the second batch is announced only
  // after the first one's steps.
  const std::vector<std::string> expected_stages{"Leyendo a.example, b.example, c.example, d.example",
                                                 "Leí https://a.example/p/a.", "Leí https://b.example/p/b.",
                                                 "Leí https://c.example/p/c.", "Leí https://d.example/p/d.",
                                                 "Leyendo e.example, f.example",
                                                 "Leí https://e.example/p/e.", "Leí https://f.example/p/f."};
  EXPECT_EQ(stages(), expected_stages);
  // Message 0 is the batch notice, so the first step is message 1.
  const json step = events_.messages()[1];
  EXPECT_EQ(step, (json{{"kind", "step"},
                        {"operation_id", observations_[0].id},
                        {"operation_status", "COMPLETED"},
                        {"stage", "Leí https://a.example/p/a."}}));
  // Only the steps enter the public progress: the eight events hold two batch notices and six
  // steps. An entry keeps the step's wording under "text" rather than "stage".
  ASSERT_EQ(public_progress_.size(), 6u);
  EXPECT_EQ(public_progress_[0],
            (json{{"operation", observations_[0].id}, {"status", "COMPLETED"}, {"text", "Leí https://a.example/p/a."}}));
}

TEST_F(CandidateSourcesTest, SitesAlreadyReadAddressesAlreadyTriedAndRepeatsInABatchAreSkipped) {
  // Earlier in the turn: one page read, one address that failed.
  auto earlier = read({candidate("https://news.read.example/p/old", "news.read.example"),
                       candidate("https://z.example/missing", "z.example")});
  ASSERT_TRUE(earlier.has_value()) << earlier.error();
  EXPECT_EQ(earlier->pages_not_read, 1u);
  // Forgets the two earlier requests, so the paths compared below belong to the second reading
  // alone. The observations stay, because they are what makes the reader skip a site or an
  // address.
  site_.clear_received();

  struct Case {
    json candidate;
    bool read;
  };
  // Sites are compared by the candidate's domain field, not by the host in its address: x.example
  // is skipped under "read.example" yet read under "dup.example". Addresses are compared on their
  // own, so the failed one is skipped even under a new domain.
  const std::vector<Case> cases{
      {candidate("", "empty.example"), false},
      {candidate("https://x.example/p/1", "read.example"), false},         // a site under it was read
      {candidate("https://x.example/p/2", "news.read.example"), false},    // the site itself was read
      {candidate("https://y.example/p/3", "s.read.example"), true},        // merely ends with the same letters
      {candidate("https://z.example/missing", "other.example"), false},    // already tried, though it failed
      {candidate("https://x.example/p/4", "dup.example"), true},
      {candidate("https://y.example/p/5", "dup.example"), false},          // second page of a site in one batch
      {candidate("https://x.example/p/6", "six.example"), true},
  };
  std::vector<json> candidates;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    candidates.push_back(c.candidate);
    if (c.read) {
      const std::string uri = c.candidate["uri"];
      expected.push_back(uri.substr(uri.find('/', 8)));
    }
  }
  auto reading = read(candidates);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_EQ(reading->pages.size(), expected.size());
  // A skipped candidate is not a page that failed to be read, so it adds nothing to this count.
  EXPECT_EQ(reading->pages_not_read, 0u);
  std::vector<std::string> fetched = fetched_paths();
  // The expected paths, "/p/3", "/p/4" and "/p/6", are already in sorted order, so only the
  // received ones need sorting.
  std::sort(fetched.begin(), fetched.end());  // a batch's reads run together
  EXPECT_EQ(fetched, expected);
}

TEST_F(CandidateSourcesTest, PagesThatWereNotReadAreCountedToldAndKept) {
  // Three different ways to end without a page: a 404, a page that loads but says too little, and
  // a private network address.
  auto reading = read({candidate("https://a.example/missing", "a.example"),
                       candidate("https://b.example/thin/x", "b.example"),
                       candidate("https://10.0.0.7/p/x", "10.0.0.7")});
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_TRUE(reading->pages.empty());
  EXPECT_EQ(reading->pages_not_read, 3u);
  ASSERT_EQ(observations_.size(), 3u);
  EXPECT_EQ(observations_[0].status.text(), "FAILED");
  // The thin page's operation did complete; it is the reader that does not count it as a page. The
  // count of pages not read therefore cannot be derived from the operation status alone.
  EXPECT_EQ(observations_[1].status.text(), "COMPLETED");
  EXPECT_EQ(observations_[2].status.text(), "FAILED");
  std::size_t steps = 0;
  // Counts the steps only, leaving out the batch notice. A page that was not read is still told
  // and kept in the progress like any other.
  for (const json& message : events_.messages()) steps += message.value("kind", "") == "step" ? 1 : 0;
  EXPECT_EQ(steps, 3u);
  EXPECT_EQ(public_progress_.size(), 3u);
}

TEST_F(CandidateSourcesTest, ReadsThatWaitForThePersonAreCountedAsWaitingNotAsNotRead) {
  // Under Ask the proposals are recorded but wait for an answer, so the peer must receive no
  // request and the operations stay PENDING.
  grant(agent::Mode::Ask);
  auto reading = read({candidate("https://a.example/p/a", "a.example"), candidate("https://b.example/p/b", "b.example")});
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_TRUE(reading->pages.empty());
  EXPECT_EQ(reading->pages_waiting, 2u);
  EXPECT_EQ(reading->pages_not_read, 0u);
  EXPECT_TRUE(site_.received().empty());
  ASSERT_EQ(observations_.size(), 2u);
  for (const agent::Operation& operation : observations_) EXPECT_EQ(operation.status.text(), "PENDING");
  std::vector<std::string> steps;
  for (const json& message : events_.messages()) {
    if (message.value("kind", "") == "step") steps.push_back(message.value("stage", ""));
  }
  ASSERT_EQ(steps.size(), 2u);
  // Checks just the start of the wording; the rest of the step's text is left free.
  for (const std::string& step : steps) EXPECT_TRUE(step.starts_with("Pedí tu autorización")) << step;
}

TEST_F(CandidateSourcesTest, ReadingStopsAtItsLimits) {
  struct Case {
    const char* name;
    const char* path;
    bool distinct_hosts;
    std::size_t reads;
  };
  // Pages without substance on one host: batches go on until more than 23 reads were started.
  // Real pages on distinct hosts: batches stop once more than nine hosts were read.
  for (const Case& c : {Case{"thin pages", "/thin/", false, 24}, Case{"real pages", "/p/", true, 12}}) {
    SCOPED_TRACE(c.name);
    // Both lists are emptied so that the second case starts from zero; reads kept from the first
    // would add to the size checked below.
    observations_.clear();
    site_.clear_received();
    std::vector<json> candidates;
    // Thirty candidates are more than either limit lets through. With batches of four, thin pages
    // go on after 20 reads and stop after 24, while real pages go on after 8 hosts and stop after
    // 12.
    for (int i = 0; i < 30; ++i) {
      const std::string host = c.distinct_hosts ? "h" + std::to_string(i) + ".example" : "x.example";
      // Each candidate has a domain of its own, even when the host is shared, so skipping repeated
      // sites does not end the reading early.
      candidates.push_back(candidate("https://" + host + c.path + std::to_string(i), "d" + std::to_string(i) + ".site"));
    }
    auto reading = read(candidates);
    ASSERT_TRUE(reading.has_value()) << reading.error();
    EXPECT_EQ(observations_.size(), c.reads);
    // Each read costs exactly one request, so the peer's count confirms the number of
    // observations.
    EXPECT_EQ(site_.received().size(), c.reads);
  }
}

TEST_F(CandidateSourcesTest, AStopBeforeABatchEndsTheRunAndStopsTheChatsOperations) {
  cancel_->store(true);
  // The stop is looked at before a batch, so with no candidates the reading succeeds despite the
  // raised flag, sends no event and leaves the chat's own flag down.
  auto nothing = read({});
  ASSERT_TRUE(nothing.has_value()) << nothing.error();
  EXPECT_TRUE(events_.messages().empty());
  EXPECT_FALSE(flow_control::agent_chat_cancel_flag(runtime_->cancellation, conversation_)->load());

  // One candidate is enough to reach the check. The reading ends with an error before anything is
  // announced, requested or recorded, and the chat's flag is raised so that its other operations
  // stop too.
  auto stopped = read({candidate("https://a.example/p/a", "a.example")});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "Detenido antes del despacho");
  EXPECT_TRUE(flow_control::agent_chat_cancel_flag(runtime_->cancellation, conversation_)->load());
  EXPECT_TRUE(site_.received().empty());
  EXPECT_TRUE(observations_.empty());
}

TEST_F(CandidateSourcesTest, ReadsAreRecordedOnTheAdaptiveMissionAndARefusalEndsTheRun) {
  auto mission = flow_control::adaptive_mission_start(*runtime_, conversation_, "Compara los puertos");
  ASSERT_TRUE(mission.has_value()) << mission.error();
  // From here the reader links each observation to this mission; the fixture passes the field on
  // every read.
  adaptive_mission_ = *mission;
  auto reading = read({candidate("https://a.example/p/a", "a.example")});
  ASSERT_TRUE(reading.has_value()) << reading.error();
  ASSERT_EQ(reading->pages.size(), 1u);
  const json snapshot = *flow_control::agent_snapshot_value(*runtime_, conversation_);
  bool recorded = false;
  // The snapshot may list several missions, so the search is limited to the one started here and
  // looks for a step naming the observation's id.
  for (const json& held : snapshot["missions"]) {
    if (held["id"] != *mission) continue;
    for (const json& step : held["steps"]) recorded = recorded || step["operation"] == observations_[0].id;
  }
  EXPECT_TRUE(recorded) << snapshot.dump();

  // An unknown mission makes the recording fail, which must end the whole reading rather than
  // count as a page not read.
  adaptive_mission_ = "mission-that-is-not-there";
  auto refused = read({candidate("https://b.example/p/b", "b.example"), candidate("https://c.example/p/c", "c.example")});
  ASSERT_FALSE(refused.has_value());
  // Makes the same refusal directly to obtain its text, so the check follows the mission's own
  // wording: the reader must pass the error on unchanged.
  auto direct = flow_control::adaptive_mission_record_observation(*runtime_, conversation_, *adaptive_mission_,
                                                                  observations_[0].id);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(refused.error(), direct.error());
  // Only the page from the first reading is left; the refused reading adds no observation.
  EXPECT_EQ(observations_.size(), 1u);
}

TEST(CandidatePageRecordTest, TheRecordCarriesABoundedExcerptAndTheWholeLength) {
  struct Case {
    const char* name;
    json result;
    json text;
    json available;
  };
  std::string accented;
  // Two bytes per character: 9'000 characters are 18'000 bytes. The excerpt expected below is the
  // first 14'000 bytes, or 7'000 characters, while available_characters still reports the full
  // 9'000.
  for (int i = 0; i < 9'000; ++i) accented += "é";
  // A text field that is not a string gives null for both the text and its length, rather than an
  // error or an empty excerpt.
  const std::vector<Case> cases{
      {"long text", {{"text", accented}, {"title", "T"}, {"url", "https://a.example/"}},
       json(accented.substr(0, 14'000)), 9'000},
      {"short text", {{"text", std::string(300, 'z')}}, json(std::string(300, 'z')), 300},
      {"text not a text", {{"text", 3}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent::Operation operation;
    operation.id = "op-1-0";
    operation.result = records::JsonValue(c.result);
    const json record = candidate_page_record(operation, "a.example");
    EXPECT_EQ(record["text"], c.text);
    EXPECT_EQ(record["available_characters"], c.available);
    // A result without an address or title still has both keys in the record, holding null.
    EXPECT_EQ(record["url"], c.result.contains("url") ? c.result["url"] : json(nullptr));
    EXPECT_EQ(record["title"], c.result.contains("title") ? c.result["title"] : json(nullptr));
    EXPECT_EQ(record["model_coverage"], "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES");
    EXPECT_EQ(record["operation_id"], "op-1-0");
    EXPECT_EQ(record["domain"], "a.example");
  }
}

TEST_F(CandidateSourcesTest, TheModelReadsFurtherRangesOfAPageOfThisTurnOnly) {
  auto reading = read({candidate("https://a.example/p/a", "a.example")});
  ASSERT_TRUE(reading.has_value()) << reading.error();
  const std::string page = observations_[0].id;
  // A local operation of the turn that is no web read.
  auto listed = flow_control::agent_submit_proposal(*runtime_, conversation_, agent::Proposal{"list_files", "", "", ""});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // The listing now belongs to the turn, so its refusal below comes from its kind and not from an
  // unknown id.
  observations_.push_back(*listed);
  // Clears the request of the first reading, so the final check can show that no excerpt went to
  // the network.
  site_.clear_received();

  struct Case {
    const char* name;
    json args;
    const char* error;  // null when the excerpt is served
  };
  // A negative, fractional or missing number is an invalid range, whereas a well-formed start
  // beyond the page's length has an error of its own. A missing id, an unknown id and an operation
  // that is no web read share one message.
  const std::vector<Case> cases{
      {"a range", {{"operation_id", page}, {"start", 10}, {"limit", 20}}, nullptr},
      {"a negative start", {{"operation_id", page}, {"start", -1}, {"limit", 20}}, "Rango de fuente inválido"},
      {"a fractional start", {{"operation_id", page}, {"start", 2.5}, {"limit", 20}}, "Rango de fuente inválido"},
      {"no limit", {{"operation_id", page}, {"start", 0}}, "Rango de fuente inválido"},
      {"past the end", {{"operation_id", page}, {"start", 5'000}, {"limit", 20}}, "Rango fuera de la fuente"},
      {"an operation of another kind", {{"operation_id", listed->id}, {"start", 0}, {"limit", 20}},
       "Fuente ajena a la misión vigente"},
      {"an id the turn does not hold", {{"operation_id", "op-9-9"}, {"start", 0}, {"limit", 20}},
       "Fuente ajena a la misión vigente"},
      {"no id", {{"start", 0}, {"limit", 20}}, "Fuente ajena a la misión vigente"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = this->context();
    auto answer = run_source_tool(context, c.args);
    // A refused excerpt is still a normal answer, which the model can read and correct; it is not
    // a failure of the tool call.
    ASSERT_TRUE(answer.has_value());
    if (c.error == nullptr) {
      EXPECT_EQ((*answer)["operation_id"], page);
      EXPECT_EQ((*answer)["start"], 10);
      // The end is exclusive: start 10 plus limit 20 gives 30, and the text holds characters 10 to
      // 29.
      EXPECT_EQ((*answer)["end"], 30);
      const std::string whole = observations_[0].result.get()["text"];
      EXPECT_EQ((*answer)["available_characters"], common::scalar_count(whole));
      // A byte substring is a fair comparison here because the page text is ASCII.
      EXPECT_EQ((*answer)["text"], whole.substr(10, 20));
      EXPECT_EQ((*answer)["coverage"], "CACHED_OBSERVED_SOURCE_EXCERPT_NO_NEW_NETWORK");
    } else {
      EXPECT_EQ(*answer, (json{{"error", c.error}, {"status", "NOT_READ"}}));
    }
  }
  // Every range came from what was kept, and nothing of it was shown: the only events are the
  // reading's notice and step.
  EXPECT_TRUE(site_.received().empty());
  EXPECT_EQ(events_.messages().size(), 2u);
}

}  // namespace
}  // namespace kavro::vertex
