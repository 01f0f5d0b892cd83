// The engine's own checks of a candidate final answer: the expert review asked once before closing
// after the agent wrote a file that is not plain text, the deep-research answer stored as the
// report the user asked for, and the mission-completion loop with its three endings short of the
// objective (a permission that still blocks, a failure that three repairs did not resolve, repairs
// that brought nothing new).
#include "vertex/engine/completion_checks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flow_control/adaptive_missions.hpp"
#include "flow_control/operations.hpp"
#include "support/temp_dir.hpp"
#include "vertex/engine/turn_fixture.hpp"
#include "vertex/engine/turn_limits.hpp"

namespace kavro::vertex::testing {
namespace {

using CompletionChecksTest = TurnFixture;

// Builds an observation by hand, so a check can be tested without executing anything. The id comes
// from capability and path, so two operations with the same pair would share an id.
agent::Operation operation(std::string capability, std::string path, std::string_view status = "COMPLETED") {
  agent::Operation op;
  // The id must be composed before the moves below, which leave both strings unspecified.
  op.id = "op-" + capability + "-" + path;
  op.proposal.capability = std::move(capability);
  op.proposal.path = std::move(path);
  op.status = records::OperationStatusText::from_text(status);
  return op;
}

// A candidate answer whose content and single part carry the same text. The finish reason defaults
// to a normal stop, which the review check requires.
json stopped_answer(std::string text, std::string finish = "STOP") {
  return json{{"content", text}, {"parts", json::array({text_part(text)})}, {"finish_reason", finish}};
}

// The expected request ends with the user's own message, so the review is made against what was
// asked.
std::string review_request(const std::string& message) {
  return std::string(kPreCloseReviewRequest) + " " + message;
}

TEST_F(CompletionChecksTest, TheReviewRequestIsDueAfterAWrittenFileThatIsNotPlainText) {
  struct Case {
    const char* name;
    std::vector<std::string> written;  // paths of completed writes
    bool delegated;
    std::string finish;
    // Simulated by a non-empty document_text, the text gathered so far from an answer that was
    // cut.
    bool cut_answer_open;
    bool due;
  };
  // One file that is not plain text is enough, as src/app.py beside notas.md shows. Extensions are
  // compared with case, so LEEME.MD is due although a.md is not. The last four rows each take
  // app.py, which would be due, and change a single condition that suppresses the request.
  const std::vector<Case> cases{
      {"python source and a note", {"src/app.py", "notas.md"}, false, "STOP", false, true},
      {"only plain text", {"a.md", "b.txt", "datos.csv"}, false, "STOP", false, false},
      {"upper-case MD counts", {"LEEME.MD"}, false, "STOP", false, true},
      {"no extension counts", {"Makefile"}, false, "STOP", false, true},
      {"a leading dot is no extension", {".md"}, false, "STOP", false, true},
      {"extension not UTF-8", {"dato.\xff"}, false, "STOP", false, true},
      {"after a delegation", {"app.py"}, true, "STOP", false, false},
      {"cut at the token limit", {"app.py"}, false, "MAX_TOKENS", false, false},
      {"other finish", {"app.py"}, false, "SAFETY", false, false},
      {"while a cut answer is continued", {"app.py"}, false, "STOP", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user_says("Crea el programa");
    // Clears what earlier steps emitted, so the events checked below come from the review request
    // alone.
    clear_events();
    TurnState state(inputs_);
    for (const std::string& path : c.written) state.observations.push_back(operation("write_file", path));
    state.delegation_used = c.delegated;
    if (c.cut_answer_open) state.document_text = "Comienzo del texto";
    const std::size_t before = state.contents.size();
    const json answer = stopped_answer("Listo.", c.finish);
    EXPECT_EQ(request_pre_close_review(state, answer), c.due);
    // The flag follows the return value: it is set only when a request was really added, which is
    // what later blocks a second one.
    EXPECT_EQ(state.review_request_sent, c.due);
    // A request that is not due must leave no trace, neither in the contents nor in the event
    // stream.
    if (!c.due) {
      EXPECT_EQ(state.contents.size(), before);
      EXPECT_TRUE(events().empty());
      continue;
    }
    // The draft is added as the model's turn before the request as the user's, so the model sees
    // what it is asked to review. The stream reset must precede the narration.
    ASSERT_EQ(state.contents.size(), before + 2);
    EXPECT_EQ(state.contents[before], (json{{"role", "model"}, {"parts", answer["parts"]}}));
    EXPECT_EQ(state.contents[before + 1],
              (json{{"role", "user"}, {"parts", {{{"text", review_request("Crea el programa")}}}}}));
    EXPECT_EQ(events(), (std::vector<json>{json{{"stream_reset", true}},
                                           json{{"kind", "narration"},
                                                {"stage", "Reviso el resultado punto por punto antes de cerrar."}}}));
    // Once per turn.
    EXPECT_FALSE(request_pre_close_review(state, answer));
    EXPECT_EQ(state.contents.size(), before + 2);
  }
  // A failed or not yet approved write is no written file.
  TurnState state(inputs_);
  // Both paths would be due if completed, so only the status holds the request back.
  state.observations = {operation("write_file", "app.py", "FAILED"), operation("write_file", "b.py", "PENDING")};
  EXPECT_FALSE(request_pre_close_review(state, stopped_answer("Listo.")));
}

// The same rule through a whole turn: the first text becomes a draft that is sent back, and only
// the second text is delivered.
TEST_F(CompletionChecksTest, ATurnThatWroteAProgramIsAskedForAReviewOnceBeforeItCloses) {
  grant(agent::Mode::Automatic);
  const std::string message = "Crea saludo.py que imprima hola";
  user_says(message);
  answer(model_turn({call_part("kavro_operation",
                               {{"capability", "write_file"}, {"path", "saludo.py"}, {"text", "print('hola')\n"}})}));
  answer(model_turn({text_part("Creé saludo.py.")}));
  answer(model_turn({text_part("Revisado: saludo.py imprime hola.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["content"], "Revisado: saludo.py imprime hola.");

  const auto bodies = generate_bodies();
  // One request for the write, one for the draft and one for the review. The third body must
  // therefore end with the draft and the review request.
  ASSERT_EQ(bodies.size(), 3u) << result->dump();
  const json& contents = bodies[2]["contents"];
  EXPECT_EQ(contents[contents.size() - 2], (json{{"role", "model"}, {"parts", {text_part("Creé saludo.py.")}}}));
  EXPECT_EQ(contents.back(), (json{{"role", "user"}, {"parts", {text_part(review_request(message))}}}));
  std::size_t narrations = 0;
  for (const json& e : events()) {
    // value() supplies an empty default, so events without a stage are passed over instead of
    // throwing.
    if (e.value("stage", "") == "Reviso el resultado punto por punto antes de cerrar.") ++narrations;
  }
  EXPECT_EQ(narrations, 1u);
}

// Storing a report needs deep research, at least two pages read, no authorised folder and no long
// document already written. Naming a PDF also needs more than 12,000 characters, while an explicit
// request for a file is stored at exactly 12,000.
TEST_F(CompletionChecksTest, ADeepResearchAnswerAskedForAsAFileIsStoredAsAReport) {
  const std::string names_pdf = "Investiga a fondo el riego y dame el informe.pdf";
  const std::string asks_file = "Investiga a fondo el riego y crea un archivo informe.pdf";
  struct Case {
    const char* name;
    std::string message;
    std::size_t characters;
    std::size_t pages_read;
    bool has_root;
    bool long_document;
    bool stored;
  };
  const std::vector<Case> cases{
      {"long answer naming a PDF", names_pdf, 12'001, 2, false, false, true},
      {"12,000 characters are not long", names_pdf, 12'000, 2, false, false, false},
      {"an explicit request for a file", asks_file, 12'000, 2, false, false, true},
      {"one page read", names_pdf, 12'001, 1, false, false, false},
      {"an authorised folder", names_pdf, 12'001, 2, true, false, false},
      {"a long document was written", names_pdf, 12'001, 2, false, true, false},
      {"no deep research", "Dame el informe.pdf sobre el riego", 12'001, 2, false, false, false},
  };
  auto started = flow_control::adaptive_mission_start(*runtime_, "chat-1", "Investigación del riego");
  ASSERT_TRUE(started.has_value()) << started.error();
  // The cases share this mission, and inputs_ keeps a pointer to the optional, so it must outlive
  // the loop.
  std::optional<std::string> mission = *started;
  inputs_.adaptive_mission = &mission;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user_says(c.message);
    // The plan state belongs to the fixture and survives from case to case. Without the reset, the
    // artifact of a stored report or of the long-document row would affect the next case.
    plan_state_.lock()->managed_artifact.reset();
    if (c.long_document) plan_state_.lock()->managed_artifact.emplace();
    TurnState state(inputs_);
    state.round.has_root = c.has_root;
    for (std::size_t i = 0; i < c.pages_read; ++i) {
      // The index gives each page its own path and id, so two reads do not look like one page read
      // twice.
      state.observations.push_back(operation("web_read", "p" + std::to_string(i)));
    }
    // The heading and its two line breaks take 9 characters, so 12,001 becomes 9 plus 11,992
    // letters. The text is ASCII, so bytes and characters agree and the limit is tested exactly.
    json answer = stopped_answer("# Riego\n\n" + std::string(c.characters - 9, 'a'));
    // No value means the turn continues, whether or not a report was stored. A stored report shows
    // only in the answer, which is changed in place.
    EXPECT_FALSE(deliver_requested_report(state, answer).has_value());
    EXPECT_EQ(answer.contains("generated_artifact"), c.stored) << answer.dump().substr(0, 300);
    if (c.stored) {
      EXPECT_EQ(answer["generated_artifact"]["status"], "FILE_CREATED_AND_READBACK_VERIFIED");
    }
  }
}

TEST_F(CompletionChecksTest, AReportThatCannotBeStoredEndsTheTurnPartial) {
  // The mission's own objective names the file: a managed report cannot stand for it.
  const std::string message = "Investiga a fondo el riego y crea un archivo informe.pdf";
  auto started = flow_control::adaptive_mission_start(*runtime_, "chat-1", message);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<std::string> mission = *started;
  inputs_.adaptive_mission = &mission;
  user_says(message);
  TurnState state(inputs_);
  // Two pages read and an explicit request make the report due, so the refusal comes from storing
  // it and not from an unmet condition.
  state.observations = {operation("web_read", "a"), operation("web_read", "b")};
  state.turn_total_tokens = 77;
  state.grounding = json::array({json{{"uri", "https://a.example"}}});
  json answer = stopped_answer("# Riego\n\nTexto.");
  // An older receipt is planted to show that a failed store removes it from the partial result.
  answer["generated_artifact"] = json{{"sha256", "viejo"}};
  // The outer optional tells whether the turn ends here; the inner result holds either the partial
  // answer or an error. Both are checked before the double dereference.
  auto ended = deliver_requested_report(state, answer);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(ended->has_value()) << ended->error();
  const json& result = **ended;
  EXPECT_EQ(result["verification"], "PARTIAL_MANAGED_ARTIFACT");
  EXPECT_EQ(result["artifact_error"], "Un resultado administrado no sustituye el archivo específico solicitado");
  EXPECT_FALSE(result.contains("generated_artifact"));
  // Operations, token total and grounding come from the state, since the candidate answer had none
  // of them. Its text is kept as written.
  EXPECT_EQ(result["operations"].size(), 2u);
  EXPECT_EQ(result["turn_total_tokens"], 77);
  EXPECT_EQ(result["grounding"], state.grounding);
  EXPECT_EQ(result["content"], "# Riego\n\nTexto.");
}

// Rebuilds the repair request from the reported gaps: "a" and "b" give the opening, "a; b" and the
// closing. No separator comes before the first gap.
std::string gaps_text(const json& gaps) {
  std::string text(kMissionGapsOpening);
  for (std::size_t i = 0; i < gaps.size(); ++i) text += (i > 0 ? "; " : "") + gaps[i].get<std::string>();
  return text + std::string(kMissionGapsClosing);
}

// The gaps stay identical throughout, yet this ending comes after the third repair and not on the
// third identical check as in the repeat test below, because an observed failure is still
// outstanding.
TEST_F(CompletionChecksTest, AnUnresolvedFailureGetsThreeRepairRoundsThenIsDeliveredAsBlocked) {
  grant(agent::Mode::Automatic);
  // A folder is no file: the read fails.
  std::filesystem::create_directory(workspace_.path() / "carpeta");
  user_says("Lee carpeta y resume lo que dice");
  answer(model_turn({call_part("kavro_operation", {{"capability", "read_file"}, {"path", "carpeta"}})}));
  // The first candidate plus three repairs. With the failed read they make five requests.
  for (int i = 0; i < 4; ++i) answer(model_turn({text_part("No pude leerlo.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["verification"], "PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION") << result->dump();
  const json& gaps = (*result)["outstanding_evidence"];
  // Stops before the comparison below if there are no gaps, since the expected repair text is
  // built from them.
  ASSERT_TRUE(gaps.is_array() && !gaps.empty());
  EXPECT_NE(gaps.dump().find("sigue FAILED"), std::string::npos);
  EXPECT_EQ((*result)["content"], "No pude leerlo.");

  const auto bodies = generate_bodies();
  ASSERT_EQ(bodies.size(), 5u);
  // The gaps reported at the end must match those sent in each repair request, so the failed read
  // stays open and no new gap appears meanwhile.
  for (std::size_t round : {2u, 3u, 4u}) {
    const json& contents = bodies[round]["contents"];
    EXPECT_EQ(contents[contents.size() - 2], (json{{"role", "model"}, {"parts", {text_part("No pude leerlo.")}}}));
    EXPECT_EQ(contents.back(), (json{{"role", "user"}, {"parts", {text_part(gaps_text(gaps))}}}));
  }
  std::size_t narrations = 0;
  for (const json& e : events()) {
    // Whole events are compared, so an extra field would also break the count. The narration goes
    // out once for each repair and not for the final check that gives up.
    if (e == json{{"kind", "narration"},
                  {"stage", "Quedan comprobaciones por acreditar. Corrijo lo pendiente antes de entregar."}}) {
      ++narrations;
    }
  }
  EXPECT_EQ(narrations, 3u);
}

// The field rounds counts requests to the model in the whole turn, tool calls included, not
// repairs alone.
struct RepeatCase {
  const char* name;
  bool new_observation_between;  // a further completed operation after the first check
  std::size_t rounds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RepeatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

// Joins the turn fixture with a parameter, which TEST_P needs to read its case through GetParam.
class GapRepeatTest : public TurnFixture, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(GapRepeatTest, RepairsThatBringNothingNewEndOnTheThirdIdenticalCheck) {
  const RepeatCase& c = GetParam();
  grant(agent::Mode::Automatic);
  user_says("Lista los archivos del proyecto");
  const json list = call_part("kavro_operation", {{"capability", "list_files"}, {"path", ""}});
  answer(model_turn({list}));
  // An answer without text leaves the final answer outstanding.
  answer(model_turn({text_part(" ")}));
  // A second listing adds a completed operation between two blank answers, which restarts the
  // count of identical checks.
  if (c.new_observation_between) answer(model_turn({list}));
  // Unchanged: one listing and three blank answers, four requests. With the new observation:
  // listing, blank, listing and three more blanks, six requests, because the blank before the
  // second listing no longer counts.
  for (int i = 0; i < 2 + (c.new_observation_between ? 1 : 0); ++i) answer(model_turn({text_part(" ")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(generate_bodies().size(), c.rounds);
  EXPECT_EQ((*result)["verification"], "PARTIAL_UNRESOLVED_EVIDENCE") << result->dump();
  // The checkpoint tells a later continuation that effects are not repeated automatically and that
  // the draft was kept.
  EXPECT_EQ((*result)["recovery_checkpoint"], (json{{"automatic_effect_retry", false},
                                                    {"draft_preserved", true},
                                                    {"reason", "TWO_TEXT_ONLY_REPAIRS_WITHOUT_NEW_OBSERVATIONS"}}));
  EXPECT_TRUE((*result)["outstanding_evidence"].is_array());
  // The notice is put before the draft instead of replacing it; the single space at the end is the
  // model's own blank answer.
  EXPECT_EQ((*result)["content"],
            "# Resultado parcial — evidencia pendiente\n\nLa comprobación nativa sigue pendiente después de dos "
            "intentos sin nuevas observaciones. Se conserva el trabajo producido; no se declara cumplido el "
            "objetivo.\n\n ");
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Repairs, GapRepeatTest,
                         ::testing::Values(RepeatCase{"Unchanged", false, 4}, RepeatCase{"NewObservationRestarts", true, 6}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// Prepares the denial through the real operation store and the mission's record, then calls the
// check directly. A denial is not something a repair round can change, so none is spent on it.
TEST_F(CompletionChecksTest, ADeniedOperationEndsTheLoopAtOnceAsBlockedByPermission) {
  grant(agent::Mode::Ask);
  auto started = flow_control::adaptive_mission_start(*runtime_, "chat-1", "Crea nuevo.py");
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<std::string> mission = *started;
  inputs_.adaptive_mission = &mission;
  // The proposal is recorded while it still awaits a decision, as the mission would first see it.
  auto proposed = flow_control::agent_submit_proposal(*runtime_, "chat-1", agent::Proposal{"write_file", "nuevo.py", "x = 1\n", ""});
  ASSERT_TRUE(proposed.has_value()) << proposed.error();
  ASSERT_TRUE(flow_control::adaptive_mission_record_observation(*runtime_, "chat-1", *mission, proposed->id).has_value());
  auto denied = flow_control::agent_decide_operation(*runtime_, "chat-1", proposed->id, "deny");
  ASSERT_TRUE(denied.has_value()) << denied.error();
  ASSERT_EQ(denied->status.text(), "DENIED");
  // Recorded a second time after the decision, so that the mission's trace holds DENIED and not
  // only the earlier state.
  ASSERT_TRUE(flow_control::adaptive_mission_record_observation(*runtime_, "chat-1", *mission, proposed->id).has_value());

  clear_events();
  TurnState state(inputs_);
  state.observations = {*denied};
  const std::size_t before = state.contents.size();
  json answer = stopped_answer("Hecho.");
  TurnResult end;
  // The loop lets the turn go on to delivery with the answer marked in place, so end is not read
  // here.
  EXPECT_EQ(check_mission_completion(state, answer, end), CompletionNext::go_on);
  EXPECT_EQ(answer["verification"], "PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION");
  EXPECT_NE(answer["outstanding_evidence"].dump().find("sigue DENIED"), std::string::npos) << answer.dump();
  EXPECT_EQ(answer["content"], "Hecho.");
  // No narration and no further round; the answer and the gaps were still put into the contents.
  EXPECT_TRUE(events().empty());
  // The attempt counter stays at zero although the contents grew by two entries: adding the gaps
  // does not by itself count as a repair.
  EXPECT_EQ(state.repair_attempts, 0u);
  ASSERT_EQ(state.contents.size(), before + 2);
  EXPECT_EQ(state.contents.back(), (json{{"role", "user"}, {"parts", {text_part(gaps_text(answer["outstanding_evidence"]))}}}));
}

// The mission id was never started, so its trace cannot be loaded. Unlike the partial endings
// above, this one leaves an error in end and no result, so a storage problem is not presented as
// an answer.
TEST_F(CompletionChecksTest, ATraceThatCannotBeReadEndsTheTurnWithItsError) {
  std::optional<std::string> mission = "mision-inexistente";
  inputs_.adaptive_mission = &mission;
  TurnState state(inputs_);
  json answer = stopped_answer("Hecho.");
  TurnResult end;
  EXPECT_EQ(check_mission_completion(state, answer, end), CompletionNext::end);
  ASSERT_FALSE(end.has_value());
  EXPECT_FALSE(end.error().text.empty());
}

}  // namespace
}  // namespace kavro::vertex::testing
