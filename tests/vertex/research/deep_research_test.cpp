/*
 * Runs the whole research turn against a fake model service that answers from queued scripts, each
 * picked by a phrase in the request body, then checks what the turn left behind. The fixture hands
 * its own members to the run by pointer, so the same operations, plan, ledger and token count the
 * run writes are what the tests read afterwards. Answers have to be queued before the run starts,
 * and requests that share a phrase take theirs in queue order. Panel and progress messages are
 * recorded in order, and the saved report is read back from a temporary folder.
 */
#include "vertex/research/deep_research.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/digest.hpp"
#include "deadline_clock.hpp"
#include "flow_control/receipts.hpp"
#include "support/temp_dir.hpp"
#include "vertex/research/research_texts.hpp"
#include "writer_fixture.hpp"
#include "../../flow_control/pinned_clock.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// Holds the 40% that the reports cite. A figure counts as backed when a page that was read carries
// it, and 75% and 12,5% are in neither page.
const std::string kBalconyPage =
    "Guía de riego. El goteo ahorra un 40% de agua frente al riego por aspersión en macetas de balcón. " +
    std::string(300, 'a');
const std::string kDripperPage = "Manual de goteros: un gotero de 2 litros por hora basta para una maceta mediana. " +
                           std::string(300, 'b');

// Builds a web read as the turn would have recorded it. The address goes into both the proposal
// and the result, and the hash is computed from the same text, so the two cannot disagree.
agent::Operation completed_read(std::string id, std::string url, std::string title, std::string text) {
  agent::Operation operation;
  operation.id = std::move(id);
  operation.conversation = "chat-1";
  operation.status = records::OperationStatus::COMPLETED;
  operation.proposal.capability = "web_read";
  operation.proposal.path = url;
  operation.result = json{{"sha256", common::sha256_hex(text)}, {"substantive_text", true}, {"text", text},
                          {"title", title}, {"url", url}};
  return operation;
}

// The heading passed in has to be the one script_document gives the section at that position,
// which is "Parte 1" for the first.
std::string section_text(std::string heading, std::string body) { return "## " + heading + "\n" + body; }

class DeepResearchTest : public WriterFixture {
 protected:
  DeepResearchTest() {
    // create_directory makes one level only, under the temporary folder. The reports folder is
    // left out on purpose of the checks: tests look for its absence when nothing was saved.
    std::filesystem::create_directory(storage_root_);
    runtime_ = flow_control::agent_journal_restore(private_.path(), wall_clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    // The run writes its progress into these items by position: the search counts land in item 0
    // and the reading counts in item 1.
    plan_->lock()->set_items(json::array({{{"content", "Buscar"}, {"status", "in_progress"}},
                                          {{"content", "Leer"}, {"status", "pending"}},
                                          {{"content", "Escribir"}, {"status", "pending"}},
                                          {{"content", "Revisar"}, {"status", "pending"}}}));
  }

  // The context points into this fixture, so it must not outlive the test. pages_read can be at
  // most 2, because the reading step below indexes a list of two pages.
  DeepResearchContext context(std::size_t pages_read = 2) {
    DeepResearchContext c;
    // Positional, in the order of ModelAccess. It takes deadline_clock_ rather than the clock_ the
    // base fixture uses, and stop_ is the flag a test raises to stop the run.
    c.access = {&cloud_, &deadline_clock_, "tok-9", "gemini-3.1-pro-preview", &stop_};
    c.wall_clock = wall_clock_;
    c.request = "Investigación profunda: Investigación profunda: riego por goteo en balcones";
    c.conversation_id = "chat-1";
    c.storage_root = storage_root_;
    c.channel = events_.channel();
    c.runtime = runtime_;
    c.plan = plan_.get();
    c.operations = &operations_;
    c.public_progress = &progress_;
    c.inference_ledger = &ledger_;
    c.grounding = &grounding_;
    c.turn_total_tokens = &turn_tokens_;
    // The reading step as the turn runs it: the pages read become the turn's completed reads.
    c.read_candidates = [this, pages_read](const std::vector<json>& candidates) -> std::expected<PagesRead, std::string> {
      // Replaces the list from an earlier call, so after several runs this holds the last one.
      candidates_seen_ = candidates;
      PagesRead read;
      const std::vector<agent::Operation> pages{
          completed_read("op-1", "https://riego.example/guia", "Guía de riego", kBalconyPage),
          completed_read("op-2", "https://goteros.example/manual", "", kDripperPage)};
      for (std::size_t i = 0; i < pages_read; ++i) {
        // The run holds a pointer to this same vector, so a page pushed here is visible to it as
        // soon as the step returns. The entry in read.pages has no text; that stays in the
        // operation.
        operations_.push_back(pages[i]);
        read.pages.push_back({{"domain", i == 0 ? "riego.example" : "goteros.example"},
                              {"title", pages[i].result.get()["title"]},
                              {"url", pages[i].result.get()["url"]}});
      }
      // The two scripted searches yield three candidates, so two pages read leave 1 unread, the
      // number shown in the plan as "Sin poder leer: 1."
      read.not_read = 3 - pages_read;
      return read;
    };
    return c;
  }

  // The planning answer has three lines, but "ab" is too short to be kept, which leaves two
  // queries and so two search answers. They ground two sources and one source, three candidates in
  // all.
  void script_planning_and_searches() {
    fake_.peer().enqueue_matching("generate", peers::body_contains("Para investigar esto a fondo"),
                                  text_answer("1. \"riego por goteo balcón\"\n- normas goteo\nab\n", "STOP", 11));
    fake_.peer().enqueue_matching(
        "generate", peers::body_contains("Busca fuentes primarias"),
        peers::model_stream({peers::model_chunk({peers::text_part("Candidatos de riego.")}, "STOP", 13,
                                                {peers::grounding_chunk("https://riego.example/guia", "riego.example", "Guía"),
                                                 peers::grounding_chunk("https://foro.blogspot.com/x", "foro.blogspot.com", "Foro")})}));
    fake_.peer().enqueue_matching(
        "generate", peers::body_contains("Busca fuentes primarias"),
        peers::model_stream({peers::model_chunk({peers::text_part("Más candidatos.")}, "STOP", 17,
                                                {peers::grounding_chunk("https://goteros.example/manual", "goteros.example", "Manual")})}));
  }

  // Queues the design answer and then one answer per section. The section answers share one
  // phrase, so their order in the queue is what ties a text to its section.
  void script_document(std::vector<std::string> sections) {
    json design = json::array();
    for (std::size_t i = 0; i < sections.size(); ++i) design.push_back({{"heading", "Parte " + std::to_string(i + 1)}, {"goal", "g"}});
    fake_.peer().enqueue_matching("generate", peers::body_contains("estructura de este documento"),
                                  text_answer(json{{"sections", design}, {"title", "Riego en balcones"}}.dump(), "STOP", 19));
    for (auto& section : sections) {
      fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe AHORA SOLO la secci"),
                                    text_answer(section, "STOP", 23));
    }
  }

  // Leaves out document_start and document_delta, so an exact comparison of this list does not
  // depend on how the document text was cut into pieces.
  std::vector<json> stages() const {
    std::vector<json> out;
    for (const json& m : messages()) {
      if (m.contains("stage") || m.contains("document_done") || m.contains("stream_replace")) out.push_back(m);
    }
    return out;
  }

  // Returns the first file the folder yields, which is well defined when the run saved just one.
  // An empty folder gives an empty string, while a missing folder makes the iterator throw. Binary
  // mode keeps the bytes as saved, so their hash can be compared with the one sent to the panel.
  std::string stored_report() const {
    for (const auto& entry : std::filesystem::directory_iterator(storage_root_ / "reports")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      return bytes.str();
    }
    return {};
  }

  kavro::testing::TempDir private_;
  // Its initializer reads private_, so it has to stay declared after it: members are initialized
  // in declaration order.
  const std::filesystem::path storage_root_ = private_.path() / "private-r8";
  // The pinned time becomes part of the document id, which is why the tests can expect
  // research-1760000000000.
  std::shared_ptr<flow_control::PinnedClock> wall_clock_ = std::make_shared<flow_control::PinnedClock>(1'760'000'000'000);
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
  std::shared_ptr<TurnPlanState> plan_ = std::make_shared<TurnPlanState>();
  DeadlineClock deadline_clock_;
  std::vector<agent::Operation> operations_;
  std::vector<json> progress_;
  std::vector<json> ledger_;
  json grounding_ = json::array();
  // Starts above zero so that a run which overwrote the turn's count, instead of adding to it,
  // would show.
  std::uint64_t turn_tokens_ = 1'000;
  std::vector<json> candidates_seen_;
};

// The full path with every stage scripted. The token counts differ from stage to stage, so a stage
// left out or counted twice changes the final sum.
TEST_F(DeepResearchTest, PlansSearchesReadsWritesChecksAuditsAndStoresTheReport) {
  script_planning_and_searches();
  // The three sections cover the citation cases. The manual's address has an extra trailing slash
  // and still counts as the page read, as no list of other pages follows. The link to a page
  // nobody read loses its address and keeps its word, giving "y otro."
  script_document({section_text("Parte 1", "El goteo ahorra un 40% de agua en balcones, según [la guía](https://riego.example/guia)."),
                   section_text("Parte 2", "Un gotero de 2 litros por hora basta [manual](https://goteros.example/manual/) "
                                           "y [otro](https://inventado.example/)."),
                   section_text("Parte 3", "Casi el 75% de la gente riega de más. Y un 12,5% lo olvida.")});
  // The array comes wrapped in prose and a code fence and has to be found inside. Its first edit
  // replaces the 75% sentence; the second names a sentence the report lacks and changes nothing.
  // The 12,5% sentence gets no edit, so it ends up listed under the figures without support.
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains("Estas frases de un informe"),
      text_answer("Aquí: ```json\n[{\"old\":\"Casi el 75% de la gente riega de más.\",\"new\":\"Mucha gente riega de más.\"},"
                  "{\"old\":\"no es una frase\",\"new\":\"x\"}]\n```", "STOP", 29));
  fake_.peer().enqueue_matching("generate", peers::body_contains("adversarial factual"),
                                text_answer("{\"issues\": []}", "STOP", 31));
  fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe el mensaje de chat"),
                                text_answer(std::string(80, 'm'), "STOP", 37));

  const DeepResearchOutcome outcome = run_deep_research(context());
  // Stops the test here on any other outcome, since the checks below need a saved report and a
  // finished message.
  ASSERT_EQ(static_cast<int>(outcome.kind), static_cast<int>(DeepResearchOutcome::Kind::Done)) << outcome.error;

  const std::string report = stored_report();
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(report.starts_with("# Riego en balcones\n\n## Parte 1\n"));
  EXPECT_NE(report.find("Mucha gente riega de más."), std::string::npos);
  EXPECT_EQ(report.find("75%"), std::string::npos);
  EXPECT_NE(report.find("y otro."), std::string::npos);
  EXPECT_NE(report.find("\n\n## Cifras que no pude respaldar\n\nNo aparecen en las páginas leídas; tómalas sólo como "
                        "orientación:\n\n- Y un 12,5% lo olvida.\n"),
            std::string::npos);
  EXPECT_EQ(report.find("Lo que no pude confirmar"), std::string::npos);
  EXPECT_EQ(report.find("Otras páginas consultadas"), std::string::npos);

  // Compared whole, so order and count matter as well as wording. document_done carries the hash
  // and text of the file on disk, which ties what the panel shows to what was saved, and it comes
  // before the chat summary is prepared.
  const json expected_stages = json::array({
      {{"kind", "status"}, {"stage", "Decidiendo qué investigar"}},
      {{"kind", "status"}, {"stage", "Buscando: riego por goteo balcón"}},
      {{"kind", "status"}, {"stage", "Buscando: normas goteo"}},
      {{"kind", "narration"}, {"stage", "Busqué desde 2 ángulos y encontré 3 fuentes. Leo las más sólidas y sigo con otras si algún sitio no deja leer."}},
      {{"kind", "narration"}, {"stage", "Escribo el informe en el panel para que lo veas avanzar."}},
      {{"kind", "status"}, {"stage", "Escribiendo el informe"}},
      {{"kind", "status"}, {"stage", "Diseñando la estructura del documento"}},
      {{"kind", "status"}, {"stage", "Escribiendo 1 de 3: Parte 1"}},
      {{"kind", "status"}, {"stage", "Escribiendo 2 de 3: Parte 2"}},
      {{"kind", "status"}, {"stage", "Escribiendo 3 de 3: Parte 3"}},
      {{"kind", "status"}, {"stage", "Revisando citas y hechos"}},
      {{"document_done", {{"id", "research-1760000000000"}, {"sha256", common::sha256_hex(report)}, {"text", report},
                          {"title", "Riego en balcones"}}}},
      {{"kind", "status"}, {"stage", "Preparando el resumen"}},
      {{"stream_replace", std::string(80, 'm')}},
  });
  EXPECT_EQ(json(stages()), expected_stages);

  const json& message = outcome.message;
  EXPECT_EQ(message["verification"], "GENERATED_UNVERIFIED");
  EXPECT_EQ(message["content"], std::string(80, 'm'));
  EXPECT_EQ(message["research_quality"]["coverage"], "MODEL_REVIEWED_OBJECTIVE_COVERAGE");
  EXPECT_EQ(message["research_quality"]["source_count"], 2);
  EXPECT_EQ(message["research_quality"]["factual_review"]["status"], "COMPLETED");
  // The 1,000 tokens already used plus this run's 226, where the three sections add 69, make
  // 1,226.
  EXPECT_EQ(message["turn_total_tokens"], 1'000 + 11 + 13 + 17 + 19 + 3 * 23 + 29 + 31 + 37);
  EXPECT_EQ(turn_tokens_, message["turn_total_tokens"]);
  // Ten scripted answers leave four entries, so the ledger does not hold one entry per model call.
  EXPECT_EQ(ledger_.size(), 4u);
  EXPECT_EQ(ledger_[3]["purpose"], "DOCUMENT_WRITTEN_LIVE");
  // The size is asserted first because back() on an empty vector is undefined. The forum page was
  // found second of three but comes last, so the candidates are ranked and not kept in the order
  // found.
  ASSERT_EQ(candidates_seen_.size(), 3u);
  EXPECT_EQ(candidates_seen_.back()["domain"], "foro.blogspot.com");
  {
    // The braces release the plan's lock before the rest of the test goes on.
    auto plan = plan_->lock();
    EXPECT_EQ(plan->items()[0]["detail"], "2 búsquedas, 3 fuentes candidatas");
    EXPECT_EQ(plan->items()[1]["detail"], "Leídas: 2. Sin poder leer: 1.");
    EXPECT_EQ(plan->items()[1]["ops_total"], 2);
    ASSERT_TRUE(plan->managed_artifact.has_value());
    EXPECT_EQ(plan->managed_artifact->content, report);
  }
  // The repeated marker is not part of the topic the planning prompt carries.
  const auto prompts = sent_prompts();
  EXPECT_TRUE(std::any_of(prompts.begin(), prompts.end(), [](const std::string& p) {
    return p.ends_with("Tema: riego por goteo en balcones");
  }));
  // Copies the events, so the lock is held for this statement alone. The default in value() lets
  // events without a capability pass through the count, which is one web_search per query.
  const auto events = runtime_->journal_state.lock()->journal.events;
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.get().value("capability", "") == "web_search"; }), 2);
}

// An audit answer without JSON does not fail the run: the report is saved with a closing caution
// and the review is marked as pending. No sentence here has a figure, so no answer for unsupported
// claims is queued.
TEST_F(DeepResearchTest, AnAuditThatCannotRunLeavesTheClaimsUnconfirmed) {
  script_planning_and_searches();
  script_document({section_text("Parte 1", std::string(150, 'x')), section_text("Parte 2", "y"), section_text("Parte 3", "z")});
  fake_.peer().enqueue_matching("generate", peers::body_contains("adversarial factual"), text_answer("sin JSON", "STOP"));
  // The five-letter answer is not used and a fixed sentence naming the title takes its place,
  // whereas the 80 letters in the test above were kept.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe el mensaje de chat"), text_answer("corto"));
  const DeepResearchOutcome outcome = run_deep_research(context());
  ASSERT_EQ(static_cast<int>(outcome.kind), static_cast<int>(DeepResearchOutcome::Kind::Done)) << outcome.error;
  const std::string report = stored_report();
  // The sections cite nothing, so both pages read are listed at the end. The second has an empty
  // title, and its address serves as the link text.
  EXPECT_NE(report.find("## Otras páginas consultadas\n\n- [Guía de riego](https://riego.example/guia)\n- "
                        "[https://goteros.example/manual](https://goteros.example/manual)\n"),
            std::string::npos);
  EXPECT_TRUE(report.ends_with("contrasta las cifras críticas antes de usarlo en una decisión.\n"));
  EXPECT_EQ(outcome.message["research_quality"]["factual_review_pending"], true);
  EXPECT_EQ(outcome.message["content"], "Listo: el informe «Riego en balcones» está en el panel.");
  EXPECT_TRUE(outcome.message["usage"].is_null());
}

TEST_F(DeepResearchTest, FewPagesOrAShortReportEndTheRunWithoutAReport) {
  script_planning_and_searches();
  // One page read is too few to write from, so the run ends before the design request and needs no
  // document script.
  EXPECT_EQ(run_deep_research(context(1)).kind, DeepResearchOutcome::Kind::NotApplicable);

  // The first run used up the planning and search answers, so they are queued again. operations_
  // is not cleared and still holds the page from that run.
  script_planning_and_searches();
  // One-letter bodies make a report too short to accept, where a single body of 150 letters passes
  // in the test above. No audit answer is queued, because the run fails before asking for one.
  script_document({section_text("Parte 1", "a"), section_text("Parte 2", "b"), section_text("Parte 3", "c")});
  const DeepResearchOutcome failed = run_deep_research(context());
  EXPECT_EQ(failed.kind, DeepResearchOutcome::Kind::Failed);
  EXPECT_EQ(failed.error, texts::kReportMissing);
  EXPECT_FALSE(std::filesystem::exists(storage_root_ / "reports"));
}

TEST_F(DeepResearchTest, AReportThatCannotBeSavedClosesTheDocumentThePanelShowed) {
  struct Case {
    const char* name;
    // Puts the reports path into a state the save refuses. It runs on a path just cleared and
    // before the run begins.
    std::function<void(const std::filesystem::path& reports)> spoil;
    std::string error;  // the save's own code, which the run ends with
  };
  const std::vector<Case> cases{
      {"reports is a file",
       [](const std::filesystem::path& reports) { kavro::testing::write_file(reports, "no es una carpeta"); },
       "PRIVATE_STORAGE_DIRECTORY_LINK_DENIED"},
      {"reports folder full",
       [](const std::filesystem::path& reports) {
         std::filesystem::create_directory(reports);
         // At one byte each these files come to 512 bytes, far from the size limit, so it is the
         // number of files that makes the save fail.
         for (int i = 0; i < 512; ++i) kavro::testing::write_file(reports / ("old-" + std::to_string(i) + ".md"), "x");
       },
       "REPORT_STORAGE_LIMIT_512_FILES_64MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all takes a file as well as a folder. Without it the file left by the first case
    // would stand where the second has to create its folder.
    std::filesystem::remove_all(storage_root_ / "reports");
    c.spoil(storage_root_ / "reports");
    // Recorded messages pile up over the cases, so the count taken here marks where this case's
    // own messages begin.
    const std::size_t earlier = messages().size();
    script_planning_and_searches();
    script_document({section_text("Parte 1", "El goteo ahorra agua en balcones. " + std::string(150, 'x')),
                     section_text("Parte 2", "Goteros pequeños por maceta."), section_text("Parte 3", "Se monta en una tarde.")});
    // The last answer queued: the save comes after the audit and before the chat message, so a run
    // that fails there never asks for the summary.
    fake_.peer().enqueue_matching("generate", peers::body_contains("adversarial factual"),
                                  text_answer("{\"issues\": []}", "STOP"));

    const DeepResearchOutcome outcome = run_deep_research(context());
    EXPECT_EQ(outcome.kind, DeepResearchOutcome::Kind::Failed);
    EXPECT_EQ(outcome.error, c.error);

    // The document streamed into the panel, then its tab is closed as failed, never left writing.
    std::vector<std::string> kinds;
    std::string started, closed;
    const std::vector<json> all = messages();
    for (const json& m : std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end())) {
      for (const char* kind : {"document_start", "document_delta", "document_done", "document_failed"}) {
        // The check has to come before m[kind], because reading a missing key of a const json
        // object is undefined.
        if (!m.contains(kind)) continue;
        // Folds neighbours of the same kind, so start, delta, delta, failed becomes three entries,
        // while a kind that came back later would still show as a fourth.
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        if (std::string_view(kind) == "document_start") started = m[kind]["id"];
        if (std::string_view(kind) == "document_failed") closed = m[kind]["id"];
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"document_start", "document_delta", "document_failed"}));
    EXPECT_EQ(started, "research-1760000000000");
    EXPECT_EQ(closed, started);
  }
}

// Where a run starts: from its own searches, from the pages a waiting run read once the person
// decided, or from the pages read before a request to go on; and how it ends when its reads wait.
TEST_F(DeepResearchTest, ARunGoesOnFromThePagesReadBeforeAndStopsWhereItsReadsWait) {
  struct Case {
    const char* name;
    // Pages the run starts with. Two are enough to go straight to writing; with one it searches
    // and reads again.
    std::size_t pages_before;
    // Notes kept from the run that waited. They are handed to the section prompts in place of
    // notes from new searches.
    std::optional<std::string> resumed_notes;
    bool reads_wait;
    DeepResearchOutcome::Kind kind;
    std::size_t searches;            // searches the run made
    std::size_t readings;            // candidate lists it had read
    std::string notes_in_sections;   // the search notes the section prompts carry
  };
  using Kind = DeepResearchOutcome::Kind;
  // In the last case one page from before plus one read now makes two. That case makes both
  // searches and one reading, and its sections carry the new notes. The second and third cases
  // start with two pages and make no search at all.
  const std::vector<Case> cases{
      {"reads wait for the person", 0, std::nullopt, true, Kind::WaitingApproval, 2, 1, ""},
      {"resumed after the decision", 2, "Notas de la búsqueda anterior.\n", false, Kind::Done, 0, 0,
       "Notas de la búsqueda anterior."},
      {"asked to go on with two pages read", 2, std::nullopt, false, Kind::Done, 0, 0, ""},
      {"asked to go on with one page read", 1, std::nullopt, false, Kind::Done, 2, 1, "Candidatos de riego."},
  };
  const std::vector<agent::Operation> pages{completed_read("op-1", "https://riego.example/guia", "Guía de riego", kBalconyPage),
                                            completed_read("op-2", "https://goteros.example/manual", "", kDripperPage)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so what a run appends to is emptied first. The prompts received
    // count too: the searches are counted from them, and earlier ones would be added in.
    operations_.clear();
    grounding_ = json::array();
    fake_.peer().clear_received();
    std::filesystem::remove_all(storage_root_ / "reports");
    // A case that skips a stage leaves that stage's answers in the queue. Every case queues the
    // same texts, so a leftover answer reads the same as a fresh one.
    script_planning_and_searches();
    script_document({section_text("Parte 1", "El goteo ahorra agua en balcones. " + std::string(150, 'x')),
                     section_text("Parte 2", "Goteros pequeños por maceta."), section_text("Parte 3", "Se monta en una tarde.")});
    fake_.peer().enqueue_matching("generate", peers::body_contains("adversarial factual"), text_answer("{\"issues\": []}", "STOP"));
    fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe el mensaje de chat"), text_answer("listo"));

    DeepResearchContext run = context();
    for (std::size_t i = 0; i < c.pages_before; ++i) {
      // An earlier page has to be entered in both places, as the reading step does: the operation
      // holds its text and read_before names it as a page of this run.
      operations_.push_back(pages[i]);
      run.read_before.pages.push_back({{"domain", "d"}, {"title", ""}, {"url", pages[i].result.get()["url"]}});
    }
    run.resumed_search_notes = c.resumed_notes;
    std::size_t readings = 0;
    // The second page, read now when one was read before; both wait when the reads wait.
    run.read_candidates = [&](const std::vector<json>&) -> std::expected<PagesRead, std::string> {
      readings += 1;
      PagesRead read;
      if (c.reads_wait) {
        // No page and no operation are added, so the waiting count is all that tells the run its
        // reads are pending.
        read.waiting = 2;
      } else {
        operations_.push_back(pages[1]);
        read.pages.push_back({{"domain", "goteros.example"}, {"title", ""}, {"url", pages[1].result.get()["url"]}});
      }
      return read;
    };
    const DeepResearchOutcome outcome = run_deep_research(run);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.error;
    EXPECT_EQ(readings, c.readings);
    std::size_t searches = 0;
    std::vector<std::string> section_prompts;
    for (const std::string& prompt : sent_prompts()) {
      // starts_with gives a bool, which adds 1 for a search prompt and 0 for another.
      searches += prompt.starts_with("Busca fuentes primarias");
      if (prompt.find("Escribe AHORA SOLO la secci") != std::string::npos) section_prompts.push_back(prompt);
    }
    EXPECT_EQ(searches, c.searches);
    if (c.kind == Kind::WaitingApproval) {
      // The run stops before writing, with what its searches noted for the run that goes on.
      EXPECT_EQ(outcome.search_notes, "Candidatos de riego.\nMás candidatos.\n");
      EXPECT_TRUE(section_prompts.empty());
      EXPECT_FALSE(std::filesystem::exists(storage_root_ / "reports"));
      // The checks below are for a finished report, which a waiting run does not have.
      continue;
    }
    // Holds for the three finished cases alike: two pages from before, or one from before and one
    // read now.
    EXPECT_EQ(outcome.message["research_quality"]["source_count"], 2);
    ASSERT_EQ(section_prompts.size(), 3u);
    if (!c.notes_in_sections.empty()) {
      EXPECT_NE(section_prompts[0].find(c.notes_in_sections), std::string::npos) << section_prompts[0];
    }
  }
}

// A stop while a section arrives ends the run with what the panel was sent, and leaves the panel's
// document open.
TEST_F(DeepResearchTest, AStopWhileASectionArrivesKeepsWhatWasWritten) {
  script_planning_and_searches();
  // Three sections designed; the first arrives whole, the second in part and then keeps waiting.
  const json design = json::array(
      {{{"heading", "Parte 1"}, {"goal", "g"}}, {{"heading", "Parte 2"}, {"goal", "g"}}, {{"heading", "Parte 3"}, {"goal", "g"}}});
  fake_.peer().enqueue_matching("generate", peers::body_contains("estructura de este documento"),
                                text_answer(json{{"sections", design}, {"title", "Riego en balcones"}}.dump()));
  fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe AHORA SOLO la secci"),
                                text_answer(section_text("Parte 1", "El goteo ahorra agua en balcones.")));
  // The second piece is held back for 60 seconds, which keeps the section open while the stop
  // arrives. No third section is queued, since the run ends inside the second.
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains("Escribe AHORA SOLO la secci"),
      peers::model_stream({peers::model_chunk({peers::text_part("## Parte 2\nGoteros pequeños")}),
                           peers::model_chunk({peers::text_part(" por maceta.")}, "STOP", 5)},
                          std::chrono::seconds(60)));
  // Once the second section's first words reached the panel, the person stops.
  bool arrived = false;
  // Raises the flag even when the wait gives up, so the run is not left going; arrived then stays
  // false and the check below reports it. "Goteros" is in the second section alone, as the first
  // says "goteo".
  std::jthread stopper([this, &arrived] {
    arrived = events_.wait_until([](const json& m) {
      return m.contains("document_delta") && m["document_delta"].value("text", "").find("Goteros") != std::string::npos;
    });
    stop_.store(true);
  });
  const DeepResearchOutcome outcome = run_deep_research(context());
  // The join makes the thread's write to arrived visible here. Reading a plain bool without it
  // would be a data race.
  stopper.join();
  EXPECT_TRUE(arrived);
  ASSERT_EQ(outcome.kind, DeepResearchOutcome::Kind::Stopped) << outcome.error;
  EXPECT_EQ(outcome.document_id, "research-1760000000000");
  // The title, the whole first section and the first piece of the second. The held-back " por
  // maceta." is absent.
  EXPECT_EQ(outcome.unfinished, "# Riego en balcones\n\n## Parte 1\nEl goteo ahorra agua en balcones.\n\n## Parte 2\nGoteros pequeños");
  for (const json& m : messages()) EXPECT_FALSE(m.contains("document_failed")) << m.dump();
  EXPECT_FALSE(std::filesystem::exists(storage_root_ / "reports"));
}

TEST(ResearchQueriesFromAnswerTest, KeepsTheBareQueryTexts) {
  // The list number, the bullet and the quotes at the ends go, while the quote inside the first
  // query stays. "normas 2024" also loses its number. "abc" is too short, the blank line is
  // skipped and the 300-letter line is too long. Five queries are the limit, so "cuatro cuatro"
  // and "cinco cinco" are dropped.
  EXPECT_EQ(research_queries_from_answer("1. \"riego\" goteo\n* \"normas 2024\"\n- abc\n\n" + std::string(300, 'q') +
                                         "\nuno uno\ndos dos\ntres tres\ncuatro cuatro\ncinco cinco"),
            (std::vector<std::string>{"riego\" goteo", "normas", "uno uno", "dos dos", "tres tres"}));
  EXPECT_TRUE(research_queries_from_answer("").empty());
}

}  // namespace
}  // namespace kavro::vertex::research
