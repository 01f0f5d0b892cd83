// The memory command: notes and feedback with their limits, export, and the delete that asks
// natively without holding the state's lock.
#include "gateway/state/memory_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "gateway/state/state_fixture.hpp"
#include "gateway/state/traces.hpp"
#include "records/record_table.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using kavro::testing::read_file;
using kavro::testing::TempDir;
using testing::kPinnedMs;
using testing::loaded_state;
using testing::policy_for;

// The whole answer to a note, a rating or a delete that succeeded. Comparing complete objects also
// catches a field too many.
const nlohmann::json kLocalChange = {{"status", "LOCAL_CHANGE"}, {"authority_changed", false}};

// A scripted confirmation that records what it was shown.
struct Questions {
  // Answers are used up from the front, one for each question. An empty list means no, so a
  // question a test did not expect is refused.
  std::vector<bool> answers;
  std::vector<std::pair<std::string, std::string>> shown;
  // Runs inside the dialog, after the question is recorded and before the answer is taken. Tests
  // use it to act while the question is open, or to throw from it.
  std::function<void()> while_open;

  // The dialog refers back to this object through `this`, so the object has to stay in place for
  // as long as the dialog may be called.
  common::ConfirmDialog dialog() {
    return [this](const std::string& title, const std::string& text) {
      shown.emplace_back(title, text);
      if (while_open) while_open();
      const bool answer = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    };
  }
};

class MemoryCommandTest : public ::testing::Test {
 protected:
  // The names ws1 and ws10 share a prefix on purpose: matching history keys by "ws1" without the
  // colon would also catch "ws10:a". The workspace drop has a policy that retains nothing, so it
  // separates a missing consent to retention from a missing policy.
  void SetUp() override {
    GatewayState state = loaded_state(dir_.path());
    state.persisted.policies["ws1"] = policy_for("ws1", true);
    state.persisted.policies["ws10"] = policy_for("ws10", true);
    state.persisted.policies["drop"] = policy_for("drop", false);
    state.persisted.history["ws1:a"] = {{"user", "a"}};
    state.persisted.history["ws1:b"] = {{"user", "b"}};
    state.persisted.history["ws10:a"] = {{"user", "other"}};
    state.persisted.acceptance_attempts["qwen"] = 3;
    // These two traces take ids 1 and 2 from the state's sequence. One is a result that may be
    // rated, the other a failed one that may not.
    result_trace_ = gateway_trace_record(state, {.workspace = "ws1", .request_id = "r1", .event = "RESULT",
                                                 .status = TraceStatus::GENERATED_UNVERIFIED, .route = &route_});
    failed_trace_ = gateway_trace_record(state, {.workspace = "ws1", .request_id = "r2", .event = "RESULT",
                                                 .status = TraceStatus::FAILED, .route = &route_});
    // Saving before the state is moved away gives `stored()` a file to read, so a refusal can be
    // checked against the disk as well as the memory.
    ASSERT_TRUE(gateway_state_save(state));
    shared_.emplace(std::move(state));
  }

  // The answer as the command gives it.
  std::expected<nlohmann::json, GatewayFailure> run(MemoryCommand command) {
    // The answer is turned into a JSON value so that tests can compare it directly. A failure is
    // passed on unchanged, with its own code.
    auto answer = gateway_memory(*shared_, command, questions_.dialog());
    if (!answer) return std::unexpected(answer.error());
    return records::to_json_value_as(*answer).value();
  }
  static MemoryCommand note(std::string workspace, std::string text) {
    return {std::move(workspace), "note", std::move(text), std::nullopt, std::nullopt, std::nullopt};
  }
  static MemoryCommand feedback(std::string workspace, std::optional<std::uint64_t> trace, std::optional<std::uint8_t> score) {
    return {std::move(workspace), "feedback", std::nullopt, trace, score, std::nullopt};
  }
  static MemoryCommand action(std::string workspace, std::string name, std::optional<std::string> locale = {}) {
    return {std::move(workspace), std::move(name), std::nullopt, std::nullopt, std::nullopt, std::move(locale)};
  }
  // Returns a copy made under the lock, which is released again at the end of the statement. It
  // takes the lock itself, so a test closes the scope of its own lock before calling it.
  Persisted persisted() { return shared_->lock()->persisted; }
  std::string stored() { return read_file(dir_ / "gateway-r4.json"); }

  TempDir dir_;
  RouteDecision route_{Provider::qwen, "qwen3.7-flash", Task::SUMMARY, 2, "r4-2026-10-19.1", std::string(64, 'a'), 158, 70, "x"};
  std::uint64_t result_trace_ = 0;
  std::uint64_t failed_trace_ = 0;
  std::optional<SharedGatewayState> shared_;
  Questions questions_;
};

TEST_F(MemoryCommandTest, RefusalsChangeNothing) {
  std::string long_note(kNoteBytesLimit + 1, 'x');
  struct Case {
    std::string name;
    MemoryCommand command;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"a workspace of 101 characters", note(std::string(101, 'w'), "x"), "WORKSPACE_ID_DENIED"},
      {"a workspace with a space", note("ws 1", "x"), "WORKSPACE_ID_DENIED"},
      {"an action with a capital", action("ws1", "Note"), "MEMORY_ACTION_DENIED"},
      {"a note without a policy", note("nopolicy", "x"), "RETENTION_CONSENT_REQUIRED"},
      {"a note where nothing is retained", note("drop", "x"), "RETENTION_CONSENT_REQUIRED"},
      {"a note without text", action("ws1", "note"), "NOTE_REQUIRED"},
      {"a note over 4,000 bytes", note("ws1", long_note), "NOTE_POLICY_DENIED"},
      {"a blank note", note("ws1", " \n\t\u3000"), "NOTE_POLICY_DENIED"},
      {"a secret-like note", note("ws1", "my API_KEY=abc"), "NOTE_POLICY_DENIED"},
      {"feedback where nothing is retained", feedback("drop", result_trace_, 3), "RETENTION_CONSENT_REQUIRED"},
      {"a score of 0", feedback("ws1", 999, 0), "FEEDBACK_SCORE_DENIED"},
      {"a score of 6", feedback("ws1", 999, 6), "FEEDBACK_SCORE_DENIED"},
      {"no score", feedback("ws1", result_trace_, std::nullopt), "FEEDBACK_SCORE_DENIED"},
      {"no trace id", feedback("ws1", std::nullopt, 4), "REAL_RESULT_REQUIRED"},
      {"a failed result", feedback("ws1", failed_trace_, 4), "REAL_RESULT_REQUIRED"},
      {"a result of another workspace", feedback("ws10", result_trace_, 4), "REAL_RESULT_REQUIRED"},
  };
  // One snapshot serves all the cases: a change left by one of them would show in the comparison
  // after the loop.
  const Persisted before = persisted();
  const std::string file = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = run(c.command);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error().text(), c.code);
  }
  EXPECT_EQ(persisted(), before);
  EXPECT_EQ(stored(), file);
  // The refusals come without a question; the dialog was not opened once.
  EXPECT_TRUE(questions_.shown.empty());
}

TEST_F(MemoryCommandTest, NotesAreTracedAndSavedUpToTheirLimits) {
  // Exactly at the limit, so it must be taken. The refused note in the test above is one byte
  // longer.
  const std::string exact(kNoteBytesLimit, 'n');
  ASSERT_EQ(run(note("ws1", exact)).value(), kLocalChange);
  Persisted after = persisted();
  ASSERT_EQ(after.notes.size(), 1u);
  const MemoryNote& added = after.notes[0];
  // Notes and traces draw their ids from one sequence: the note takes 3 and the trace that reports
  // it takes 4.
  EXPECT_EQ(added.id, 3u);  // after the two traces of the set-up
  EXPECT_EQ(added.text, exact);
  EXPECT_EQ(added.created_ms, kPinnedMs);
  EXPECT_EQ(added.source, "USER_DATA_UNTRUSTED_NOT_POLICY");
  const Trace& trace = after.traces.back();
  EXPECT_EQ(trace.id, 4u);
  EXPECT_EQ(trace.event, "MEMORY");
  EXPECT_EQ(trace.status.text(), "LOCAL_CHANGE");
  EXPECT_EQ(trace.request_id, "memory");
  EXPECT_NE(stored().find(exact), std::string::npos);

  // 500 notes in all workspaces: the 500th is taken, the 501st refused even for a workspace
  // without notes.
  {
    // One note is there already and the loop adds 498, which makes 499. The next one through the
    // command is therefore the 500th.
    auto locked = shared_->lock();
    for (int i = 1; i < 499; ++i) locked->persisted.notes.push_back({0, "ws1", "n", 0, "x"});
  }
  EXPECT_EQ(run(note("ws1", "  kept as given  ")).value(), kLocalChange);
  // The spaces around the text are kept; the check for a blank note does not trim what is stored.
  EXPECT_EQ(persisted().notes.back().text, "  kept as given  ");
  EXPECT_EQ(run(note("ws10", "first of ws10")).error().text(), "NOTE_POLICY_DENIED");
  EXPECT_EQ(persisted().notes.size(), 500u);
}

TEST_F(MemoryCommandTest, FeedbackRatesOneRealResultOnceAndKeepsTheNewest1000) {
  ASSERT_EQ(run(feedback("ws1", result_trace_, 4)).value(), kLocalChange);
  const Evaluation evaluation = persisted().evaluations.back();
  // The model and the task are not part of the command. They are taken from the rated trace, which
  // got them from `route_`.
  EXPECT_EQ(evaluation, (Evaluation{result_trace_, "ws1", "qwen3.7-flash", Task::SUMMARY, 4, "USER_EXPLICIT", true}));
  // A second rating of the same trace is refused even with another score, so the first score
  // stands.
  EXPECT_EQ(run(feedback("ws1", result_trace_, 5)).error().text(), "FEEDBACK_ALREADY_RECORDED");

  std::uint64_t unnamed = 0;
  {
    auto locked = shared_->lock();
    // Recorded without a route, this trace has no model. It counts as a real result, but the
    // rating is refused because there would be no model to credit.
    unnamed = gateway_trace_record(*locked, {.workspace = "ws1", .request_id = "r3", .event = "RESULT",
                                             .status = TraceStatus::GENERATED_UNVERIFIED});
    // With the rating from the start of the test, these 999 make 1'000, numbered from 90'001 to
    // 90'999. The next accepted rating pushes out the oldest, and 90'001 becomes the first.
    for (int i = 1; i < 1'000; ++i) locked->persisted.evaluations.push_back({90'000u + i, "ws1", "m", Task::CODE, 3, "USER_EXPLICIT", true});
  }
  EXPECT_EQ(run(feedback("ws1", unnamed, 2)).error().text(), "MODEL_REQUIRED");

  std::uint64_t named = 0;
  {
    auto locked = shared_->lock();
    named = gateway_trace_record(*locked, {.workspace = "ws1", .request_id = "r4", .event = "RESULT",
                                           .status = TraceStatus::GENERATED_UNVERIFIED, .route = &route_});
    // The model is kept and the task removed, to reach the case in which a rating has to fall back
    // to CONVERSATION.
    locked->persisted.traces.back().task.reset();
  }
  ASSERT_EQ(run(feedback("ws1", named, 1)).value(), kLocalChange);
  const Persisted after = persisted();
  ASSERT_EQ(after.evaluations.size(), 1'000u);
  EXPECT_EQ(after.evaluations.front().trace_id, 90'001u);  // the first rating aged out
  EXPECT_EQ(after.evaluations.back().task, Task::CONVERSATION);
}

// The history keeps its full keys, "ws1:a" and "ws1:b", and "ws10:a" must not slip in through the
// shared prefix.
TEST_F(MemoryCommandTest, ExportGivesTheWorkspaceMemoryOnly) {
  ASSERT_TRUE(run(note("ws1", "nota")));
  ASSERT_TRUE(run(note("ws10", "otra")));
  const auto exported = run(action("ws1", "export")).value();
  EXPECT_EQ(exported["workspace"], "ws1");
  ASSERT_EQ(exported["notes"].size(), 1u);
  EXPECT_EQ(exported["notes"][0]["text"], "nota");
  EXPECT_EQ(exported["evaluations"], nlohmann::json::array());
  EXPECT_EQ(exported["history"], nlohmann::json::parse(R"json({"ws1:a":[{"content":"a","role":"user"}],
                                                                "ws1:b":[{"content":"b","role":"user"}]})json"));
  // A workspace with neither policy nor memory is not an error for export. It gets the same fields
  // with nothing in them.
  EXPECT_EQ(run(action("empty", "export")).value(),
            nlohmann::json::parse(R"({"workspace":"empty","notes":[],"evaluations":[],"history":{}})"));
}

TEST_F(MemoryCommandTest, DeleteRemovesTheWorkspaceMemoryOnlyAfterYes) {
  ASSERT_TRUE(run(note("ws1", "nota")));
  ASSERT_TRUE(run(note("ws10", "otra")));
  ASSERT_TRUE(run(feedback("ws1", result_trace_, 5)));
  // Taken after the notes and the rating, so it serves both as the state a no must leave alone and
  // as the base for what a yes must preserve.
  const Persisted before = persisted();

  questions_.answers = {false};
  EXPECT_EQ(run(action("ws1", "delete", "en")).error().text(), "MEMORY_DELETE_DENIED");
  EXPECT_EQ(persisted(), before);
  ASSERT_EQ(questions_.shown.size(), 1u);
  EXPECT_EQ(questions_.shown[0].first, "KAVRO · Delete local memory");
  EXPECT_EQ(questions_.shown[0].second,
            "Delete notes, evaluations and conversation context in workspace ws1? Other workspaces, policy and "
            "spending reservations are preserved.");

  questions_.answers = {true};
  ASSERT_EQ(run(action("ws1", "delete")).value(), kLocalChange);
  const Persisted after = persisted();
  EXPECT_EQ(after.notes.size(), 1u);
  EXPECT_EQ(after.notes[0].workspace, "ws10");
  EXPECT_TRUE(after.evaluations.empty());
  EXPECT_EQ(after.history.size(), 1u);
  EXPECT_TRUE(after.history.contains("ws10:a"));
  EXPECT_EQ(after.policies, before.policies);
  EXPECT_EQ(after.acceptance_attempts, before.acceptance_attempts);
  // Traces are not part of the deleted memory. The one more is the trace of the delete itself.
  EXPECT_EQ(after.traces.size(), before.traces.size() + 1);
  // The quotes make the search match a whole JSON string. The text has to be gone from the file
  // too, not just from memory.
  EXPECT_EQ(stored().find("\"nota\""), std::string::npos);
  // Without a locale the question is Spanish.
  EXPECT_NE(questions_.shown[1].second.find("ws1"), std::string::npos);
  EXPECT_NE(questions_.shown[1].first, "KAVRO · Delete local memory");
}

TEST_F(MemoryCommandTest, DeleteIsRefusedWhileARequestOfTheWorkspaceRuns) {
  // An entry made by hand stands for a running request. The refusal must come before the question,
  // so that nobody is asked about a delete that cannot go ahead.
  shared_->lock()->active_requests["r9"] = {"ws1", Provider::qwen, std::make_shared<std::atomic<bool>>(false)};
  EXPECT_EQ(run(action("ws1", "delete")).error().text(), "WORKSPACE_REQUEST_ACTIVE");
  EXPECT_TRUE(questions_.shown.empty());
}

// While the question is open other commands run (a deadlock would fail the wait below), and
// the asked workspace refuses every change until the answer.
TEST_F(MemoryCommandTest, TheDeleteQuestionIsAskedWithoutTheLock) {
  std::vector<std::string> during;
  // This runs inside the dialog, on the thread that called the delete. An ASSERT that fails here
  // leaves the lambda and not the test, so the test goes on to the checks below it.
  questions_.while_open = [&] {
    auto other_thread = std::async(std::launch::async, [&] {
      return gateway_memory(*shared_, note("ws10", "while asked"), common::ConfirmDialog());
    });
    ASSERT_EQ(other_thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The other thread passes an empty dialog. That works because a note asks no question.
    EXPECT_EQ(records::to_json_value_as(other_thread.get().value()).value(), kLocalChange);
    // A delete that is being asked blocks its workspace with the same code as a running request,
    // for a note and for a second delete alike. Without this, a note added now would be removed by
    // an answer given before it existed.
    during.push_back(failure_text(gateway_memory(*shared_, note("ws1", "x"), common::ConfirmDialog()).error()));
    during.push_back(failure_text(gateway_memory(*shared_, action("ws1", "delete"), common::ConfirmDialog()).error()));
    // Export changes nothing, so it stays available for ws1 while the question is open.
    EXPECT_TRUE(gateway_memory(*shared_, action("ws1", "export"), common::ConfirmDialog()));
  };
  questions_.answers = {true};
  ASSERT_EQ(run(action("ws1", "delete")).value(), kLocalChange);
  EXPECT_EQ(during, (std::vector<std::string>{"WORKSPACE_REQUEST_ACTIVE", "WORKSPACE_REQUEST_ACTIVE"}));
  // The mark that blocks ws1 must be gone after the answer. If it were left behind, every later
  // change of the workspace would be refused; the note at the end of the test shows that it goes
  // through.
  EXPECT_TRUE(shared_->lock()->memory_deletes_asked.empty());
  EXPECT_EQ(persisted().notes.size(), 1u);  // the note of ws10
  ASSERT_TRUE(run(note("ws1", "after the answer")));
}

TEST_F(MemoryCommandTest, AFailedSaveKeepsTheChangeInMemoryWithoutFlagging) {
  // A regular file stands where the state's folder would need a parent directory, so the folder
  // cannot be created and the save fails at its first step.
  kavro::testing::write_file(dir_ / "blocked", "a file");
  shared_->lock()->folder = dir_ / "blocked" / "inner";
  EXPECT_EQ(run(note("ws1", "nota")).error().text(), "STATE_DIRECTORY_ERROR");
  // The caller gets an error, yet the note stays in memory and the state is not flagged. That
  // differs from a failed save of an approval or a policy, after which further calls are refused.
  EXPECT_EQ(persisted().notes.size(), 1u);
  EXPECT_FALSE(shared_->lock()->stored_file_invalid);
}

TEST_F(MemoryCommandTest, AFlaggedStateRefusesEveryActionAndAFailingDialogIsANo) {
  // The hook throws from inside the dialog, which must count as a no and not as an error of
  // another kind.
  questions_.while_open = [] { throw std::runtime_error("no display"); };
  EXPECT_EQ(run(action("ws1", "delete")).error().text(), "MEMORY_DELETE_DENIED");

  shared_->lock()->stored_file_invalid = true;
  // Even export, which only reads, and an unknown action get the flag's code. The flag is
  // therefore checked before the action's name.
  for (const auto& command : {note("ws1", "x"), feedback("ws1", result_trace_, 3), action("ws1", "export"),
                              action("ws1", "delete"), action("ws1", "unknown")}) {
    EXPECT_EQ(run(command).error().text(), "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH") << command.action;
  }
}

}  // namespace
}  // namespace kavro::gateway
