// The dispatcher in-process: exact matching, where commands run, bodies and their answers.
#include "app/commands/command_bodies.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/commands/turn_event_channel.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/load_gate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavro::records {
// Sends calls through a real `Dispatcher` and checks who answers, on which thread and with what
// text. A test registers bodies by command name, builds a `Call` whose reply appends to `Answers`,
// and dispatches it; the dispatcher matches the name, reads the arguments, checks the states and
// runs the body. Some commands answer before `dispatch` returns, others from a task, and for those
// a test waits and then joins the runtime. The remaining tests cover the command table,
// registration, the writing of outcomes and the event channel that closes with the answer.
void PrintTo(const CommandFailure& failure, std::ostream* out) { *out << enum_name(failure.code) << ": " << failure.text; }
}  // namespace kavro::records

namespace kavro::app {
namespace {

using nlohmann::json;
using records::CommandFailure;
using records::FailureCode;

TEST(MatchCommand, MatchesOnlyTheExactNames) {
  for (const auto& entry : command_table()) {
    // The match is an index into the command table, so looking the entry up again proves that the
    // name found itself and not a neighbour.
    auto index = match_command(entry.name);
    ASSERT_TRUE(index) << entry.name;
    EXPECT_EQ(command_table()[*index].name, entry.name);
  }
  EXPECT_TRUE(match_command("agent_run"));                 // 9 bytes, the shortest
  EXPECT_TRUE(match_command("intake_analyze_reference"));  // 24 bytes, the longest
  // Near misses of real names: cut short, lengthened, recased, padded with a space or with a
  // changed separator. The empty name and names outside the table must be declined as well.
  for (std::string_view declined :
       {"agent_ru", "intake_analyze_referenc", "intake_analyze_referencex", "intake_analyze_refere",
        "Agent_run", "agent_run ", " agent_run", "agent-run", "provider_chat", "provider_models", "",
        "intake_analyze_reference_"}) {
    EXPECT_FALSE(match_command(declined)) << declined;
  }
  // Names of 22 or 23 bytes never match.
  EXPECT_FALSE(match_command(std::string(22, 'a')));
  EXPECT_FALSE(match_command(std::string(23, 'a')));
}

TEST(CommandTable, HasTheDocumentedShape) {
  // These counts are fixed on purpose: 77 commands, 43 of them on the main thread, which leaves 34
  // elsewhere. Adding a command or moving one to another thread means changing the numbers here
  // too.
  ASSERT_EQ(command_table().size(), 77u);
  std::size_t main = 0;
  for (const auto& entry : command_table()) main += entry.runs_on == RunsOn::Main ? 1 : 0;
  EXPECT_EQ(main, 43u);
  EXPECT_EQ(command_table()[*match_command("environment_inspect")].runs_on, RunsOn::Task);
  EXPECT_EQ(command_table()[*match_command("agent_preview")].runs_on, RunsOn::Task);
  EXPECT_EQ(command_table()[*match_command("computer_running")].answer.form, AnswerForm::Sorted);
}

// Collects answers from any thread.
struct Answers {
  std::mutex mutex;  // guards `results`
  std::condition_variable changed;
  std::vector<std::pair<std::string, CallOutcome>> results;

  // The reply keeps a pointer to this object, so `Answers` must outlive every call that can still
  // answer. The id is stored beside the result because answers from tasks may arrive in another
  // order than their calls.
  Reply reply_for(std::string id) {
    return Reply([this, id](const CallOutcome& result) {
      std::lock_guard lock(mutex);
      results.emplace_back(id, result);
      changed.notify_all();
    });
  }
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate also covers answers that came before the wait began. After ten seconds the
    // wait ends without a sign of failure, so callers check the size of `results` themselves.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() >= count; });
  }
};

struct DispatcherFixture : ::testing::Test {
  CommandBodies bodies;
  ManagedStates states;
  TaskRuntime runtime{2, 2};
  // Declared after `runtime` and therefore destroyed before it. Tests that start tasks join the
  // runtime before they end, so that no task answers into a destroyed object.
  Answers answers;

  // Builds a complete call from the main window. Its channel opens for any argument and discards
  // the messages, so a test that looks only at answers need not set one up.
  Call call(std::string name, json args, std::string id) {
    Call c;
    c.name = std::move(name);
    c.args = std::make_shared<const json>(std::move(args));
    c.window = "main";
    c.open_channel = [](const json&) -> std::optional<ChannelSink::Deliver> { return [](const json&) {}; };
    c.reply = answers.reply_for(std::move(id));
    return c;
  }
};

TEST_F(DispatcherFixture, ABadArgumentNeverRunsTheBody) {
  std::atomic<int> runs{0};
  // The last argument, false, lets the body run without its command's managed states. Left out,
  // the call fails until they are registered, as the test with `AgentRuntime` shows.
  ASSERT_TRUE(bodies.set("intake_remove", [&](CommandContext&, const CommandArgs&) -> CommandResult {
    ++runs;
    return json::array();
  }, false));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  EXPECT_TRUE(dispatcher.dispatch(call("intake_remove", {{"id", "c"}}, "missing")));
  // This call lacks `attachment` as well, yet the refusal names `id`: the wrong type is met before
  // the missing key.
  EXPECT_TRUE(dispatcher.dispatch(call("intake_remove", {{"id", 7}}, "wrong")));
  EXPECT_TRUE(dispatcher.dispatch(call("intake_remove", {{"id", "c"}, {"attachment", "a"}}, "good")));
  EXPECT_EQ(runs.load(), 1);
  // No wait is needed, since this command answers on the calling thread before `dispatch` returns.
  ASSERT_EQ(answers.results.size(), 3u);
  EXPECT_EQ(answers.results[0].second.error(),
            (CommandFailure{FailureCode::ARGUMENTS_INVALID, "command intake_remove missing required key attachment"}));
  EXPECT_EQ(answers.results[1].second.error().code, FailureCode::ARGUMENTS_INVALID);
  // Only the start of the text is compared; the reason after the colon is left open.
  EXPECT_EQ(answers.results[1].second.error().text.rfind("invalid args `id` for command `intake_remove`: ", 0), 0u);
  EXPECT_EQ(answers.results[2].second->value(), json::array());
}

TEST_F(DispatcherFixture, ABodyReturnsTheTypeItsCommandDeclares) {
  const auto flag = [](CommandContext&, const CommandArgs&) -> std::expected<bool, std::string> { return true; };
  const auto text = [](CommandContext&, const CommandArgs&) -> std::expected<std::string, std::string> {
    return "x";
  };
  // `set_answering` compares the body's result type with the answer declared in the command table
  // and registers nothing when they differ.
  EXPECT_FALSE((set_answering<std::string>(bodies, "computer_running", text, false)));  // declared as a flag
  EXPECT_FALSE((set_answering<bool>(bodies, "computer_stop", flag, false)));            // answers null
  EXPECT_FALSE((set_answering<bool>(bodies, "provider_chat", flag, false)));
  // A refused registration must leave the name free, or the correct one below would count as a
  // second registration and fail.
  EXPECT_FALSE(bodies.has("computer_running"));
  ASSERT_TRUE((set_answering<bool>(bodies, "computer_running", flag, false)));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  EXPECT_TRUE(dispatcher.dispatch(call("computer_running", json::object(), "flag")));
  ASSERT_EQ(answers.results.size(), 1u);
  // The flag is compared in its written form, the JSON text `true`.
  EXPECT_EQ(answers.results[0].second->text(), "true");
}

TEST_F(DispatcherFixture, UnknownNamesAreDeclinedWithoutAnAnswer) {
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  // One capital letter makes the name unknown. `dispatch` then returns false and leaves the reply
  // unused, so the caller has to answer.
  EXPECT_FALSE(dispatcher.dispatch(call("agent_Run", json::object(), "x")));
  EXPECT_TRUE(answers.results.empty());
  EXPECT_EQ(not_found_text("agent_Run"), "Command agent_Run not found");
}

TEST_F(DispatcherFixture, TasksRunOffTheCallingThreadAndAnswerOnce) {
  // Taken before any dispatch, so that each body can compare its own thread with the caller's.
  const auto caller = std::this_thread::get_id();
  std::atomic<int> off_thread{0};
  ASSERT_TRUE(bodies.set("environment_inspect", [&](CommandContext& context, const CommandArgs&) -> CommandResult {
    if (std::this_thread::get_id() != caller) ++off_thread;
    // Blocking work goes to the blocking pool and comes back to the task.
    auto value = context.runtime.run_blocking([] { return 41; });
    // A finished job gives 41 + 1 = 42, while a failed one would give 0 + 1 = 1, so the 42 checked
    // below proves that the value came back from the blocking pool.
    return json{{"value", value.value_or(0) + 1}};
  }, false));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  EXPECT_TRUE(dispatcher.dispatch(call("environment_inspect", json::object(), "one")));
  EXPECT_TRUE(dispatcher.dispatch(call("environment_inspect", json::object(), "two")));
  answers.wait_for(2);
  // Joining after the wait lets the tasks finish, so a second answer to a call would show in the
  // count, and `results` can be read without its mutex.
  runtime.join();
  ASSERT_EQ(answers.results.size(), 2u);
  EXPECT_EQ(off_thread.load(), 2);
  for (const auto& [id, result] : answers.results) EXPECT_EQ(result->value()["value"], 42) << id;
}

TEST_F(DispatcherFixture, AFailingBodyOrJobStillAnswersOnce) {
  ASSERT_TRUE(bodies.set("agent_snapshot", [](CommandContext&, const CommandArgs&) -> CommandResult {
    // Thrown by the body itself, this reaches the dispatcher, which answers COMMAND_INTERRUPTED
    // with a fixed text and without "boom".
    throw std::runtime_error("boom");
  }, false));
  ASSERT_TRUE(bodies.set("agent_undo", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    // A throw inside the blocking job does not cross into the body: `run_blocking` returns no
    // value, and the body chooses its own error, which is answered as COMMAND_FAILED.
    auto job = context.runtime.run_blocking([]() -> int { throw std::runtime_error("job"); });
    if (!job) return std::unexpected(std::string("Executor interrumpido"));
    return json(*job);
  }, false));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  dispatcher.dispatch(call("agent_snapshot", {{"id", "c"}}, "snapshot"));
  dispatcher.dispatch(call("agent_undo", {{"id", "c"}, {"operation", "op"}}, "undo"));
  answers.wait_for(2);
  runtime.join();
  ASSERT_EQ(answers.results.size(), 2u);
  for (const auto& [id, result] : answers.results) {
    // The expected failure is picked by id, so the check holds whichever answer came first.
    const CommandFailure expected = id == "snapshot"
                                        ? CommandFailure{FailureCode::COMMAND_INTERRUPTED, "Comando interrumpido"}
                                        : CommandFailure{FailureCode::COMMAND_FAILED, "Executor interrumpido"};
    EXPECT_EQ(result.error(), expected);
  }
}

TEST_F(DispatcherFixture, ABuiltBodyNeedsItsStatesRegistered) {
  // An empty type is enough, because the body never uses the state and only its registration is
  // tested.
  struct Journal {};
  // Registered without the final false, so the state check applies to this body.
  ASSERT_TRUE(bodies.set("agent_snapshot",
                         [](CommandContext&, const CommandArgs&) -> CommandResult { return json("snapshot"); }));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  dispatcher.dispatch(call("agent_snapshot", {{"id", "c"}}, "before"));
  ASSERT_TRUE(states.add("AgentRuntime", std::make_shared<Journal>()));
  // The second state under the same name is refused, even though its type is the same.
  EXPECT_FALSE(states.add("AgentRuntime", std::make_shared<Journal>()));
  dispatcher.dispatch(call("agent_snapshot", {{"id", "c"}}, "after"));
  ASSERT_EQ(answers.results.size(), 2u);
  EXPECT_EQ(answers.results[0].second.error(),
            (CommandFailure{FailureCode::COMMAND_FAILED,
                            "state not managed for field `AgentRuntime` on command `agent_snapshot`"}));
  EXPECT_EQ(answers.results[1].second->value(), "snapshot");
}

// What the page receives for a failure: a command without a body has its own code, after its
// arguments were read; a body's error text goes out as it is, a Spanish sentence or a code alike.
TEST_F(DispatcherFixture, AFailureAnswersItsCodeWithItsText) {
  for (const char* name : {"agent_scope", "agent_revoke"}) {
    // The name is copied into the closure as a string, so the comparison inside works on text and
    // not on the loop's pointer.
    ASSERT_TRUE(bodies.set(name, [name = std::string(name)](CommandContext&, const CommandArgs&) -> CommandResult {
      return std::unexpected(name == "agent_scope" ? std::string("ROOT_UNAVAILABLE") : std::string("Estado ocupado"));
    }, false));
  }
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  // Each row gives a call, its failure and the exact JSON text written for it. The two
  // `agent_snapshot` rows differ only in their arguments: without `id` the answer is
  // ARGUMENTS_INVALID, although the command has no body either.
  const struct {
    std::string command;
    json args;
    CommandFailure failure;
    std::string written;
  } cases[] = {
      {"agent_snapshot", {{"id", "c"}}, {FailureCode::COMMAND_NOT_BUILT, "Comando no disponible todavía"},
       R"({"code":"COMMAND_NOT_BUILT","text":"Comando no disponible todavía"})"},
      {"agent_snapshot", json::object(), {FailureCode::ARGUMENTS_INVALID, "command agent_snapshot missing required key id"},
       R"({"code":"ARGUMENTS_INVALID","text":"command agent_snapshot missing required key id"})"},
      {"agent_scope", {{"id", "c"}}, {FailureCode::COMMAND_FAILED, "ROOT_UNAVAILABLE"},
       R"({"code":"COMMAND_FAILED","text":"ROOT_UNAVAILABLE"})"},
      {"agent_revoke", {{"id", "c"}}, {FailureCode::COMMAND_FAILED, "Estado ocupado"},
       R"({"code":"COMMAND_FAILED","text":"Estado ocupado"})"},
  };
  for (const auto& c : cases) {
    // Emptied for each case so that `results[0]` belongs to the current call. The wait below makes
    // sure that its answer is in before the next clear.
    answers.results.clear();
    EXPECT_TRUE(dispatcher.dispatch(call(c.command, c.args, c.command)));
    answers.wait_for(1);
    ASSERT_EQ(answers.results.size(), 1u) << c.command;
    const auto& outcome = answers.results[0].second;
    ASSERT_FALSE(outcome) << c.command;
    EXPECT_EQ(outcome.error(), c.failure);
    EXPECT_EQ(records::written_failure(outcome.error()), c.written);
    // A failure passes through `outcome_text` unchanged; only a successful value is turned into
    // text there.
    EXPECT_EQ(outcome_text(outcome).error(), c.failure);
  }
  runtime.join();
}

// An answer or a failure whose text is not UTF-8 still reaches the page as a failure it can read.
TEST(CallOutcomeTest, AnUnwritableTextFailsWithTheWritersText) {
  // The byte 0xE9 opens a three-byte sequence in UTF-8, and nothing follows it here. A JSON value
  // can hold such a string, but writing it out throws.
  const std::string latin = std::string("caf") + char(0xe9);
  auto answer = outcome_text(CallOutcome(json(latin)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, FailureCode::COMMAND_FAILED);
  EXPECT_FALSE(answer.error().text.empty());
  // The writer must still produce JSON that parses: the code survives as it is, and the text comes
  // out different from the invalid input.
  const std::string written = records::written_failure({FailureCode::COMMAND_NOT_BUILT, latin});
  const json read = json::parse(written);
  EXPECT_EQ(read["code"], "COMMAND_NOT_BUILT");
  EXPECT_NE(read["text"], latin);
}

TEST(CommandBodiesTest, RefusesUnknownAndSecondRegistrations) {
  CommandBodies bodies;
  auto body = [](CommandContext&, const CommandArgs&) -> CommandResult { return json(); };
  // A name outside the command table cannot take a body, so a misspelt registration shows up as
  // false.
  EXPECT_FALSE(bodies.set("provider_chat", body));
  EXPECT_TRUE(bodies.set("vertex_snapshot", body));
  EXPECT_FALSE(bodies.set("vertex_snapshot", body));
  EXPECT_TRUE(bodies.has("vertex_snapshot"));
  EXPECT_FALSE(bodies.has("vertex_running"));
}

TEST(ChannelSinkTest, NothingIsDeliveredAfterTheAnswer) {
  std::vector<json> delivered;
  std::vector<CallOutcome> replies;
  Reply reply([&](const CallOutcome& result) { replies.push_back(result); });
  // The sink is built with the call's reply, which is how it learns that the answer has gone out.
  ChannelSink sink([&](const json& message) { delivered.push_back(message); }, reply);
  EXPECT_TRUE(sink.send(1));
  EXPECT_TRUE(sink.send(2));
  reply.send(json("done"));
  // Only the first answer counts; this one is dropped, and `replies` keeps the single "done".
  reply.send(json("again"));
  EXPECT_FALSE(sink.send(3));
  EXPECT_EQ(delivered, (std::vector<json>{1, 2}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]->value(), "done");
}

TEST(ChannelSinkTest, ATurnsEventChannelReportsAClosedCallChannel) {
  std::vector<json> delivered;
  Reply reply([](const CallOutcome&) {});
  const vertex::EventChannel channel =
      turn_event_channel(ChannelSink([&](const json& message) { delivered.push_back(message); }, reply));
  EXPECT_TRUE(vertex::on_event_channel_send(channel, json{{"text", "Hola"}}));
  reply.send(json("done"));
  // After the answer, a turn that is still sending gets the closed-channel text as an error, and
  // the message is not delivered.
  EXPECT_EQ(vertex::on_event_channel_send(channel, json{{"text", "tarde"}}),
            std::unexpected(std::string(kChannelClosedText)));
  EXPECT_EQ(delivered, (std::vector<json>{json{{"text", "Hola"}}}));
  // A call without a channel drops its turn's events.
  EXPECT_TRUE(vertex::on_event_channel_send(turn_event_channel(std::nullopt), json{{"text", "x"}}));
}

// While the start still reads the conversation store, its calls wait, main-thread and task ones
// alike, and are answered in the order they came once it is read; every other call is answered
// at once, and a store call after the read runs at once.
TEST_F(DispatcherFixture, StoreCallsWaitInOrderWhileTheStoreIsRead) {
  std::mutex mutex;  // guards `ran`
  std::vector<std::string> ran;
  const auto body = [&](std::string name) {
    // `name` is captured by value because the parameter is gone once the factory returns; `mutex`
    // and `ran` belong to the test and are captured by reference.
    return [&, name](CommandContext&, const CommandArgs&) -> CommandResult {
      std::lock_guard lock(mutex);
      ran.push_back(name);
      return json(name);
    };
  };
  for (const char* name : {"vertex_changes", "vertex_snapshot", "vertex_search", "computer_running"}) {
    ASSERT_TRUE(bodies.set(name, body(name), false)) << name;
  }
  // The dispatcher finds the gate among the managed states under this name. The test keeps its own
  // pointer so that it can open the gate later.
  auto gate = std::make_shared<LoadGate>();
  ASSERT_TRUE(states.add("VertexStoreLoad", gate));
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  EXPECT_TRUE(dispatcher.dispatch(call("vertex_changes", json::object(), "changes")));
  EXPECT_TRUE(dispatcher.dispatch(call("vertex_search", {{"query", "x"}}, "search")));
  EXPECT_TRUE(dispatcher.dispatch(call("computer_running", json::object(), "other")));
  EXPECT_TRUE(dispatcher.dispatch(call("vertex_snapshot", json::object(), "snapshot")));
  // Four calls were accepted but one is answered: `computer_running` does not touch the store,
  // while the other three are held at the gate. No wait is used, because a wait could hide a late
  // answer.
  ASSERT_EQ(answers.results.size(), 1u);
  EXPECT_EQ(answers.results[0].first, "other");

  gate->open();
  // One answer was there already, and opening the gate releases the other three, which makes four.
  answers.wait_for(4);
  runtime.join();
  ASSERT_EQ(answers.results.size(), 4u);
  // The main-thread calls were answered as the gate opened, in the order they came.
  EXPECT_EQ(answers.results[1].first, "changes");
  EXPECT_EQ(ran.front(), "computer_running");
  EXPECT_EQ(ran.size(), 4u);
  const auto changes = std::find(ran.begin(), ran.end(), "vertex_changes");
  const auto snapshot = std::find(ran.begin(), ran.end(), "vertex_snapshot");
  // Comparing the iterators compares positions in `ran`. The place of `vertex_search` is left
  // unchecked, as only the two main-thread calls have a fixed order between them.
  EXPECT_LT(changes, snapshot);
  EXPECT_TRUE(dispatcher.dispatch(call("vertex_snapshot", json::object(), "after")));
  // The fifth answer is there without a wait and after the runtime was joined, so the open gate no
  // longer delays a store call and this one ran on the calling thread.
  ASSERT_EQ(answers.results.size(), 5u);
  EXPECT_EQ(answers.results[4].first, "after");
}

}  // namespace
}  // namespace kavro::app
