// One whole chat turn in process, past the engine hand-off: the store, the agent journal and the
// private folder are real (a temporary folder); the access token and the engine are stand-ins
// that record what they were given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "common/digest.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/receipts.hpp"
#include "vertex/memory_map/memory_map_file.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "vertex/store/store_changes.hpp"
#include "vertex/memory_map/memory_recall.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/engine/turn_inputs.hpp"
#include "vertex/pipeline/chat_commands.hpp"
#include "vertex/pipeline/turn_context.hpp"
#include "vertex/pipeline/mode_instruction.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/turn_entry.hpp"
#include "vertex/pipeline/turn_preparation.hpp"
#include "vertex/pipeline/turn_record.hpp"
#include "support/poison.hpp"
#include "support/stored_store.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;
// The engine's result: its failures keep whether the person stopped the turn.
using TurnResult = vertex::TurnResult;

// The one time that services_.now_ms gives, so that times in records, replies and events can be
// compared exactly.
constexpr std::uint64_t kNow = 1'760'000'000'000;

// What the engine stand-in saw of one turn.
struct EngineCall {
  // SetUp fills this struct by position, so a field added or moved here must be added or moved in
  // that initialiser too. The contents are the written history joined with the values, which lets
  // a test index the last content's parts.
  json contents;
  std::string token;
  std::string model;
  std::string objective;
  bool deep_research = false;
  bool research = false;
  bool dictated = false;
  std::optional<std::string> mission;
  // A copy of the plan's items taken as the engine was called; the turn changes the plan later,
  // for instance when it closes it.
  json plan_at_start;
};

// Each test runs real turns through services_ and compares up to three views of the outcome: the
// record the call returned, the chat in memory through chat(), and the saved file through
// stored(). What the engine was given is in calls_, and next_record_ chooses what it answers. The
// members are shared by the turns of one test, so calls_ grows until the test clears it.
class TurnFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vertex_ = std::make_shared<VertexState>(load_vertex_store(root_.path(), configured_identity()));
    agent_ = flow_control::agent_journal_restore(root_.path(), nullptr);
    agent_->operations = operation_areas::build_operation_registry().value();
    {
      // The lock is held in a scope of its own, so it is released before a turn asks for it.
      // Consent is given in memory before the first turn and reaches the file with that turn's
      // save.
      auto store = vertex_->lock();
      store->data.consent = true;
    }
    services_.vertex = vertex_;
    services_.agent = agent_;
    services_.now_ms = [] { return kNow; };
    services_.access_token = [] { return std::expected<std::string, std::string>("token-1"); };
    services_.engine = [this](TurnInputs& inputs) -> TurnResult {
      // The whole contents the request would carry: the written history, then the values.
      EngineCall seen{contents_with_written(inputs.written_contents, inputs.contents.get()), inputs.access_token,
                      inputs.model, inputs.user_message.text,
                      inputs.deep_research, inputs.research_mode, inputs.dictated, *inputs.adaptive_mission, json()};
      {
        auto plan = inputs.plan_state->lock();
        seen.plan_at_start = plan->items();
      }
      calls_.push_back(std::move(seen));
      (void)on_event_channel_send(inputs.on_event, json{{"stage", "Pensando"}});
      (void)on_event_channel_send(inputs.on_event, json{{"text", "Hola"}});
      // This entry comes back in the record's processing trace, both in inference_ledger and as
      // observed_final_inference; the first test compares both.
      inputs.inference_ledger->push_back(json{{"model", inputs.model}, {"purpose", "ANSWER"}});
      // With next_record_ null, the turn gets a plain completed answer. The literal is wrapped in
      // TurnResult so that both branches of the conditional have the same type.
      return next_record_ ? next_record_(inputs) : TurnResult(json{{"content", "Hola"}, {"role", "assistant"}, {"verification", "COMPLETED"}});
    };
  }

  // Places the chat straight into the store in memory. Nothing is written here: the chat reaches
  // the file with the next save of a turn, which matters to a test that loads the store again.
  // Marks are stored only when given, so a chat added without them has no metadata entry.
  void add_chat(std::string id, std::vector<json> messages = {}, json marks = nullptr) {
    auto store = vertex_->lock();
    records::Conversation chat;
    chat.id = id;
    chat.name = "Chat";
    chat.model = "gemini-3.7-flash";
    chat.thinking = "LOW";
    for (json& message : messages) chat.messages.emplace_back(std::move(message));
    store->data.conversations.push_back(std::move(chat));
    if (!marks.is_null()) store->data.chat_metadata[id] = std::move(marks);
  }
  // A chat's history of one request and its answer of `answer_bytes` bytes.
  static std::vector<json> history(std::size_t answer_bytes) {
    // The answer is made of the letter b because it takes one byte in UTF-8 and needs no escape in
    // JSON, so one more letter makes the request exactly one byte larger.
    return std::vector<json>{json{{"content", "Escribe mucho"}, {"role", "user"}, {"status", "COMPLETE"}},
                             json{{"content", std::string(answer_bytes, 'b')}, {"role", "assistant"}}};
  }
  // The answer's bytes in history() with which the next turn's request "Sigue" is exactly the
  // size limit: the size of the request for an answer of one byte tells the size of the rest.
  std::size_t answer_bytes_at_the_limit() {
    // The probe is a real turn, so it leaves a chat named probe in the store and one call in
    // calls_. A test that counts calls afterwards has to clear them or look at the last one.
    add_chat("probe", history(1));
    const auto record = run_chat_turn(services_, request("probe", "Sigue"));
    EXPECT_TRUE(record) << record.error();
    // Without a call there is nothing to measure, and back() on an empty vector is undefined; the
    // failed expectation above has already marked the test.
    if (calls_.empty()) return 0;
    // The probe's size less its one answer byte is the size of the rest. If the probe measured
    // 5,001 bytes, the rest would be 5,000, and the answer may take the limit less 5,000. This
    // holds only for a turn with the same message, since the message is part of the rest.
    return kRequestSizeLimit - (request_contents_size(calls_.back().contents) - 1);
  }
  // Returns a copy, so a test can compare it after the lock is released and after later turns. An
  // unknown id gives an empty conversation, not an error: check the number of messages before
  // indexing into them.
  records::Conversation chat(std::string_view id) {
    auto store = vertex_->lock();
    for (const auto& c : store->data.conversations) {
      if (c.id == id) return c;
    }
    return {};
  }
  // Reads what was written to disk, not the store in memory, so a change that was never saved does
  // not show. Text that does not parse makes value() throw, which fails the test.
  Data stored() {
    auto text = kavro::testing::read_store_file(root_.path() / "gateway-r7.json");
    return store_from_json_text(text).value();
  }
  // The channel keeps the bare pointer, so the vector must outlive the turn. Without one, the
  // request keeps the channel it was built with and the events are not collected.
  ChatTurnRequest request(std::string id, std::string message, std::vector<json>* events = nullptr) {
    ChatTurnRequest out;
    out.id = std::move(id);
    out.message = std::move(message);
    if (events != nullptr) {
      out.channel = EventChannel([events](const json& event) -> EventDelivery {
        events->push_back(event);
        return {};
      });
    }
    return out;
  }

  // Declared first and so destroyed last: the temporary folder outlives this fixture's own hold on
  // the store and the journal that use it.
  kavro::testing::TempDir root_;
  std::shared_ptr<VertexState> vertex_;
  std::shared_ptr<flow_control::AgentRuntime> agent_;
  ChatTurnServices services_;
  std::vector<EngineCall> calls_;
  // Gets the inputs by reference, so it can also act during the turn: set the cancel flag, change
  // the store or make checks on what was sent.
  std::function<TurnResult(TurnInputs&)> next_record_;
  std::string next_verification_ = "COMPLETED";
};

TEST_F(TurnFlowTest, ACompletedTurnIsStoredWithItsTraceActivityAndContextSize) {
  add_chat("c1", {}, json{{"kind", "chat"}});
  next_record_ = [](TurnInputs& inputs) -> TurnResult {
    return json{{"content", "Hola"}, {"verification", "COMPLETED"}, {"model", inputs.model},
                {"usage", {{"promptTokenCount", 1200}, {"candidatesTokenCount", 300}, {"totalTokenCount", 1500}}}};
  };
  std::vector<json> events;
  auto record = run_chat_turn(services_, request("c1", "¿Qué es la fotosíntesis?", &events));
  ASSERT_TRUE(record) << record.error();

  ASSERT_EQ(calls_.size(), 1u);
  const EngineCall& call = calls_[0];
  EXPECT_EQ(call.token, "token-1");
  EXPECT_EQ(call.objective, "¿Qué es la fotosíntesis?");
  const json& parts = call.contents.back()["parts"];
  // The order is part of the check: the message, the focus text, then the mode sentence. This is
  // the chat's first request, so the objective and the message are the same text and both
  // arguments of focus_text are equal.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["text"], "¿Qué es la fotosíntesis?");
  EXPECT_EQ(parts[1]["text"], focus_text("¿Qué es la fotosíntesis?", "¿Qué es la fotosíntesis?"));
  EXPECT_EQ(parts[2]["text"], mode_instruction_text("chat", false));

  const json& trace = (*record)["processing_trace"];
  // The count pins the whole set of keys, so a key added to the trace fails here even when no line
  // below names it.
  EXPECT_EQ(trace.size(), 13u);
  EXPECT_EQ(trace["context_repair"], false);
  EXPECT_EQ(trace["request_sha256"], common::sha256_hex("¿Qué es la fotosíntesis?"));
  EXPECT_EQ(trace["operations"], json::array());
  EXPECT_EQ(trace["verification"], "COMPLETED");
  EXPECT_TRUE(trace["resumed_native_mission"].is_null());
  EXPECT_EQ(trace["observed_final_inference"]["model"], call.model);
  EXPECT_EQ(trace["inference_ledger"], json::array({json{{"model", call.model}, {"purpose", "ANSWER"}}}));
  EXPECT_EQ((*record)["attachment_processing"], json::array());
  EXPECT_EQ((*record)["process_started"], kNow);
  ASSERT_EQ((*record)["process_events"].size(), 1u);
  EXPECT_EQ((*record)["process_events"][0]["text"], "Pensando");
  EXPECT_EQ(events.size(), 2u);

  const Data data = stored();
  const records::Conversation& saved = data.conversations[0];
  ASSERT_EQ(saved.messages.size(), 2u);
  EXPECT_EQ(saved.messages[0].get()["status"], "COMPLETE");
  // The saved answer must equal the returned record as a whole, so a field added to one after the
  // other was stored is noticed.
  EXPECT_EQ(saved.messages[1].get(), *record);
  // The size comes from the answer's totalTokenCount, 1200 + 300 = 1500, and not from the prompt's
  // count alone.
  EXPECT_EQ(saved.context_tokens, 1500u);
  EXPECT_EQ(data.activity.back().get()["status"], "GENERATED_UNVERIFIED");
  EXPECT_EQ(data.activity.back().get()["metadata"]["usage"]["totalTokenCount"], 1500);
  // A stopped or finished turn must leave no entry here: the running map holds the flag through
  // which a turn is stopped.
  EXPECT_TRUE(vertex_->lock()->running.empty());
}

// Each save of a turn is told to every window as a change to read, but its end to the window whose
// call ran it: that window reads the store once answered, done or failed. Its start is told to all,
// the caller too, which learns of its message and the chat's name that way.
TEST_F(TurnFlowTest, ATurnsEndIsNotToldAsAChangeToTheWindowThatRanIt) {
  struct Case {
    std::string caller;
    bool fails;
  };
  // The same window with a turn that succeeds and one that fails, then another window's name, then
  // no caller, for which the end is told with an empty name just as the start is.
  const Case cases[] = {{"main", false}, {"main", true}, {"chat-c1", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller + (c.fails ? " failed" : " done"));
    const std::string id = "c" + std::to_string(&c - cases);
    add_chat(id);
    std::vector<std::pair<std::uint64_t, std::string>> heard;
    // The vector belongs to this pass of the loop, so the callback is set anew each time before
    // the turn runs. It is set after add_chat, which saves nothing, so only the turn's own saves
    // are heard.
    vertex_->lock()->writer->saved = [&heard](std::uint64_t number, const std::string& answered) {
      heard.emplace_back(number, answered);
    };
    next_record_ = [&c](TurnInputs&) -> TurnResult {
      if (c.fails) return vertex::turn_failed("Google respondió HTTP 429");
      return json{{"content", "Hola"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
    };
    services_.caller = c.caller;
    EXPECT_EQ(run_chat_turn(services_, request(id, "Hola")).has_value(), !c.fails);
    // Two saves, one at the start and one at the end, with rising numbers. The failed turn has two
    // as well, because its failure is stored as a message in the chat.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_LT(heard[0].first, heard[1].first);
    EXPECT_EQ(heard[0].second, "");
    EXPECT_EQ(heard[1].second, c.caller);
    EXPECT_EQ(chat(id).messages.size(), 2u);
  }
}

TEST_F(TurnFlowTest, InstructionsFollowWhatTheMessageAsks) {
  struct Case {
    std::string message;
    bool prompt_instruction;
    bool runtime_facts;
    std::string earlier = {};        // an earlier request of the chat, when there is one
    bool stands_for_earlier = false;  // the message only asks to go on with it
  };
  // The second row shows that a prompt which is also to be carried out counts as work: it gets the
  // runtime facts and not the prompt instruction. The fourth gets neither. The last row is the
  // counterpart of the one before it: an earlier prompt request has no effect on a new message
  // that stands by itself.
  const Case cases[] = {
      {"Redacta un prompt para un asistente de ventas", true, false},
      {"Redacta un prompt y ejecútalo para corregir el script", false, true},
      {"Corrige el error de compilación del proyecto", false, true},
      {"¿Qué hora es en Lima?", false, false},
      // A request to go on is judged by the objective it stands for, not by its own words.
      {" ¡CONTINÚA!\u3000", true, false, "  REDACTA UN PROMPT para un asistente de ventas", true},
      {"Corrige el error de compilación del proyecto", false, true, "Redacta un prompt para un asistente de ventas"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "c" + std::to_string(++n);
    if (c.earlier.empty()) {
      add_chat(id);
    } else {
      add_chat(id, {json{{"role", "user"}, {"content", c.earlier}, {"status", "COMPLETE"}},
                    json{{"role", "assistant"}, {"content", "Listo."}}});
    }
    calls_.clear();
    auto record = run_chat_turn(services_, request(id, c.message));
    ASSERT_TRUE(record) << c.message << ": " << record.error();
    ASSERT_EQ(calls_.size(), 1u);
    // For a request to go on, the objective is the earlier text as it was stored, with its
    // capitals and its two leading spaces. The message itself is recognised despite its capitals,
    // its punctuation and the wide space at its end.
    EXPECT_EQ(calls_[0].objective, c.stands_for_earlier ? c.earlier : c.message) << c.message;
    EXPECT_EQ((*record)["processing_trace"]["context_repair"], c.stands_for_earlier) << c.message;
    bool prompt = false;
    bool facts = false;
    // Looks through all the parts, because their number and places depend on which instructions
    // were added; a fixed index would break with each new kind of part.
    for (const json& part : calls_[0].contents.back()["parts"]) {
      prompt = prompt || part["text"] == kPromptWritingInstruction;
      facts = facts || part["text"] == kRuntimeFacts;
    }
    EXPECT_EQ(prompt, c.prompt_instruction) << c.message;
    EXPECT_EQ(facts, c.runtime_facts) << c.message;
  }
}

TEST_F(TurnFlowTest, ADeepResearchTurnShowsTheResearchPlanBeforeTheEngineRuns) {
  add_chat("c1");
  ChatTurnRequest deep = request("c1", "Investiga a fondo el mercado del litio en Sudamérica");
  std::vector<json> events;
  deep.channel = EventChannel([&events](const json& event) -> EventDelivery {
    events.push_back(event);
    return {};
  });
  deep.research = true;
  auto record = run_chat_turn(services_, std::move(deep));
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(calls_.size(), 1u);
  // The request sets only research. The engine is also told that it is a deep one, and that is the
  // case in which the plan is expected.
  EXPECT_TRUE(calls_[0].research);
  EXPECT_TRUE(calls_[0].deep_research);
  ASSERT_EQ(calls_[0].plan_at_start.size(), 5u);
  EXPECT_EQ(calls_[0].plan_at_start[0]["status"], "in_progress");
  EXPECT_EQ(calls_[0].plan_at_start[1]["status"], "pending");
  ASSERT_FALSE(events.empty());
  // The first event carries the same items the engine found when it started, so the window was
  // shown the plan before any event of the engine.
  EXPECT_EQ(events.front(), (json{{"plan", calls_[0].plan_at_start}}));
  // The completed turn closes the plan and carries it.
  EXPECT_EQ((*record)["plan"][4]["status"], "completed");
}

TEST_F(TurnFlowTest, AnEngineFailureIsRecordedAndAStopSetDuringPreparationEndsTheTurn) {
  add_chat("c1");
  next_record_ = [](TurnInputs&) -> TurnResult { return vertex::turn_failed("Google respondió HTTP 429"); };
  auto failed = run_chat_turn(services_, request("c1", "Hola de nuevo"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Google respondió HTTP 429");
  const records::Conversation saved = chat("c1");
  ASSERT_EQ(saved.messages.size(), 2u);
  // A failed turn still leaves two messages: the person's, with a status that rules out an
  // automatic retry, and an answer that records the failure.
  EXPECT_EQ(saved.messages[0].get()["status"], "ERROR_NO_AUTO_RETRY");
  EXPECT_EQ(saved.messages[1].get()["verification"], "PARTIAL_OBSERVED_FAILURE");

  // A token request that waits until the turn is stopped: the stop ends the turn within its
  // 80 ms cycle, and the engine never runs.
  calls_.clear();
  // Holds the token back until the stopped turn has returned. If it were released earlier, the
  // token could win the race against the stop and the engine would run.
  std::atomic<bool> release{false};
  services_.access_token = [&release] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::expected<std::string, std::string>("late");
  };
  // The job needs a thread of its own: run in place, the waiting token request would block the
  // very turn that has to look at its stop flag.
  services_.post_blocking = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
  // A failed ASSERT inside a lambda leaves only the lambda, not the test. It also needs a function
  // that returns void, which this one does.
  const auto expect_stopped = [&](const auto& stopped) {
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kStoppedText);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(chat("c1").messages.back().get()["content"], "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.");
    EXPECT_TRUE(vertex_->lock()->running.empty());
  };
  // The turn's flag exists only once the turn has entered itself in the running map, so this
  // thread asks again until it appears. The lock is released before each pause; holding it through
  // the pause would keep the turn from entering itself.
  std::thread stopper([this] {
    for (;;) {
      {
        auto store = vertex_->lock();
        if (auto it = store->running.find("c1"); it != store->running.end()) {
          it->second->store(true);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto stopped = run_chat_turn(services_, request("c1", "Otra pregunta"));
  // Joined before the checks, so this thread no longer takes the store's lock or touches the flag.
  // The token job is still waiting at this point, which shows that the turn ended without it.
  stopper.join();
  release.store(true);
  expect_stopped(stopped);

  // The stop comes while the local analysis runs, which sees it first and answers it with a
  // failure of its own: that answer ends the turn's wait before the turn looks at the flag again,
  // and the turn is still a stopped one, not a failed one.
  services_.attachments.prepare_local = [](std::string_view, const common::CancelFlag& cancel, const std::vector<std::string>&)
      -> std::expected<std::vector<json>, std::string> {
    // Raises the turn's own flag and then fails with another text. The expected error is still
    // kStoppedText, so the flag decides the outcome and not the text that came back. The token
    // request no longer waits here, as release is already true.
    cancel->store(true);
    return std::unexpected(std::string("Análisis cancelado"));
  };
  expect_stopped(run_chat_turn(services_, request("c1", "Y otra más")));
}

TEST_F(TurnFlowTest, AnApprovalWaitIsResumedIntoOneMergedAnswerAndAQuestionIsAnsweredOnce) {
  add_chat("c1");
  next_record_ = [](TurnInputs&) -> TurnResult {
    return json{{"content", "Necesito tu aprobación"}, {"role", "assistant"}, {"verification", "PENDING_USER_APPROVAL"}};
  };
  ASSERT_TRUE(run_chat_turn(services_, request("c1", "Ordena la carpeta de fotos")));
  next_record_ = [](TurnInputs& inputs) -> TurnResult {
    // The last content begins with the continuation prefix and the first request's text, although
    // the person wrote nothing new. The checks stand inside the engine because these inputs are
    // not kept in EngineCall.
    const json& last = inputs.contents.get().back()["parts"][0]["text"];
    EXPECT_EQ(last, std::string(kContinuationPrefix) + "Ordena la carpeta de fotos");
    EXPECT_TRUE(inputs.resume_after_decision.has_value());
    EXPECT_TRUE(inputs.quiet_work_stream);
    return json{{"content", "Hecho"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
  };
  auto resumed = vertex_resume(services_, "c1", EventChannel());
  ASSERT_TRUE(resumed) << resumed.error();
  records::Conversation saved = chat("c1");
  ASSERT_EQ(saved.messages.size(), 2u);  // one user message, one (merged) answer
  EXPECT_EQ(saved.messages[1].get()["content"], "Hecho");
  // A resume after an approval is not counted as a context repair, unlike a typed request to go
  // on, for which the trace says true.
  EXPECT_EQ(resumed->at("processing_trace")["context_repair"], false);

  // A question: answered, recorded, continued; a second answer is refused.
  add_chat("q", {json{{"content", "Planifica el viaje"}, {"role", "user"}, {"status", "COMPLETE"}, {"attachments", json::array({{{"id", "a1"}}})}},
                 json{{"content", "¿Tren o avión?"}, {"role", "assistant"}, {"verification", "PENDING_USER_INPUT"},
                      {"question", {{"objective", "Planifica el viaje"}}}, {"mission", {{"id", "m-1"}, {"adaptive", false}}},
                      {"processing_trace", {{"routing", {{"model", "gemini-3.7-flash"}}}}}}});
  calls_.clear();
  next_record_ = nullptr;
  // The 1 is the place of the question among the chat's messages. The two leading spaces of the
  // answer must survive into the question and the reply.
  auto answered = vertex_answer(services_, "q", 1, "  tren", EventChannel());
  ASSERT_FALSE(answered);  // the continuation names attachment a1, which no longer gives any part
  EXPECT_EQ(answered.error(),
            "El adjunto ya no está disponible en esta sesión. Vuelve a seleccionarlo; no se restauró acceso desde el historial");
  saved = chat("q");
  // The request, the question, the reply and the failure of the continuation. The answer is
  // recorded before the continuation runs, so its failure does not undo the answer.
  ASSERT_EQ(saved.messages.size(), 4u);
  EXPECT_EQ(saved.messages[1].get()["question"]["status"], "ANSWERED");
  EXPECT_EQ(saved.messages[1].get()["question"]["answer"], "  tren");
  const json& reply = saved.messages[2].get();
  // Compared as a whole object: the reply takes its attachments from the request, and its
  // objective and routing from the question's message, so the continuation works with the same
  // files and model.
  EXPECT_EQ(reply, (json{{"attachments", json::array({{{"id", "a1"}}})}, {"content", "  tren"},
                         {"continuation_objective", "Planifica el viaje"}, {"reply_to_question", 1},
                         {"request_routing", {{"model", "gemini-3.7-flash"}}}, {"role", "user"}, {"status", "COMPLETE"},
                         {"time", kNow}, {"verification", "QUESTION_ANSWERED"}}));
  // The chat now ends at index 3, so a question at index 1 is refused for its place, before a
  // second answer could be written over the first.
  EXPECT_EQ(vertex_answer(services_, "q", 1, "avión", EventChannel()).error(), "La pregunta ya no es el último mensaje");
}

TEST_F(TurnFlowTest, AWorkRequestRunsUnderAnAdaptiveMissionThatTheTurnsOutcomeCloses) {
  add_chat("c1");
  const std::string work = "Corrige el error de compilación del proyecto";
  next_record_ = [](TurnInputs&) -> TurnResult {
    return json{{"content", "Necesito aprobación"}, {"role", "assistant"}, {"verification", "PENDING_USER_APPROVAL"}};
  };
  auto waiting = run_chat_turn(services_, request("c1", work));
  ASSERT_TRUE(waiting) << waiting.error();
  ASSERT_TRUE(calls_.back().mission.has_value());
  // A copy and not a reference: the next turn adds to calls_, which may move its elements.
  const std::string mission = *calls_.back().mission;
  EXPECT_EQ((*waiting)["mission"]["id"], mission);
  EXPECT_EQ((*waiting)["mission"]["status"], "WAITING_APPROVAL");
  EXPECT_EQ((*waiting)["mission"]["adaptive"], true);

  // The continuation resumes that mission; a claimed completion without native evidence is partial.
  next_record_ = [](TurnInputs&) -> TurnResult {
    return json{{"content", "Corregido"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
  };
  auto resumed = vertex_resume(services_, "c1", EventChannel());
  ASSERT_TRUE(resumed) << resumed.error();
  // The resume must carry the identifier of the first turn's mission; a new mission would lose the
  // link between the approval and the work it allowed.
  EXPECT_EQ(calls_.back().mission, mission);
  EXPECT_EQ((*resumed)["processing_trace"]["resumed_native_mission"], mission);
  // The engine claimed COMPLETED, but the record is lowered and the mission closes as PARTIAL with
  // it. The verification in the engine's answer is therefore not the final word for a turn under a
  // mission.
  EXPECT_EQ((*resumed)["verification"], "PARTIAL_NATIVE_OBJECTIVE_EVIDENCE");
  EXPECT_EQ((*resumed)["mission"]["status"], "PARTIAL");

  // An engine failure after a stop closes the turn's new mission as cancelled.
  add_chat("c2");
  next_record_ = [](TurnInputs& inputs) -> TurnResult {
    // The flag is raised before the stopped result is returned, as when a person stops a running
    // engine. The caller gets the engine's own text, while the chat gets the sentence written for
    // the person.
    inputs.cancel_flag->store(true);
    return vertex::turn_stopped("Generación detenida por el usuario");
  };
  auto stopped = run_chat_turn(services_, request("c2", work));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Generación detenida por el usuario");
  const json failure = chat("c2").messages.back().get();
  EXPECT_EQ(failure["content"], "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.");
  EXPECT_EQ(failure["mission"]["status"], "CANCELLED");
  EXPECT_EQ(failure["mission"]["id"], *calls_.back().mission);

  // A failure whose text happens to say "detenido" is no stop: the person reads what failed.
  add_chat("c3");
  next_record_ = [](TurnInputs&) -> TurnResult {
    // Whether a turn was stopped is carried by the kind of result, turn_failed or turn_stopped.
    // Judging it by words in the text would take this failure for a stop.
    return vertex::turn_failed("El servicio quedó detenido por mantenimiento");
  };
  ASSERT_FALSE(run_chat_turn(services_, request("c3", work)));
  EXPECT_EQ(chat("c3").messages.back().get()["content"],
            "No pude terminar esto: El servicio quedó detenido por mantenimiento\n\nLo que ya hice se conserva. "
            "Escribe «continúa» cuando quieras y retomo sin repetir nada.");
}

TEST_F(TurnFlowTest, AttachmentsAndRecalledMemoriesJoinTheRequestAfterTheModeSentence) {
  add_chat("c1");
  add_chat("viajes", {json{{"content", "Me voy a Roma en mayo"}, {"role", "user"}}});
  // The message names Roma and viaje, which are also this memory's topics. It belongs to another
  // chat, which is why the recall is announced as coming from another conversation.
  const json memory{{"kind", "fact"}, {"confidence", 0.9}, {"superseded", false}, {"text", "Viaja a Roma en mayo"},
                    {"topics", {"roma", "viaje"}}};
  // Written to the file in the temporary folder before the turn, as the turn finds its memories
  // there and not in the store.
  ASSERT_TRUE(memory_map::memory_map_save(root_.path() / "memory-r8.json",
                                          json{{"chats", {{"viajes", {{"memories", {memory}}, {"signature", "1:1"}}}}},
                                               {"version", 3}})
                  .has_value());
  std::vector<std::vector<std::string>> removed;
  // Two records, of which one is blocked. The parts are still asked for both ids and both stay on
  // the person's message, but only d1 is lent as a digest.
  services_.attachments.records = [](std::string_view) {
    return std::expected<std::vector<json>, std::string>(
        std::vector<json>{json{{"id", "a1"}, {"sha256", "d1"}, {"status", "READY"}},
                          json{{"id", "a2"}, {"sha256", "d2"}, {"status", "LOCAL_ANALYSIS_BLOCKED"}}});
  };
  services_.attachments.select_parts = [](std::string_view, const std::vector<std::string>& ids) {
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2"}));
    return std::expected<std::vector<json>, std::string>(std::vector<json>{json{{"text", "ADJUNTO a1"}}});
  };
  services_.attachments.remove = [&removed](std::string_view, const std::vector<std::string>& ids) { removed.push_back(ids); };
  // This engine sends no events, so the ones collected below come from the turn's preparation and
  // can be checked by their index. It also records only the contents; the other fields of
  // EngineCall stay at their defaults.
  services_.engine = [this](TurnInputs& inputs) -> TurnResult {
    EngineCall seen;
    seen.contents = contents_with_written(inputs.written_contents, inputs.contents.get());
    calls_.push_back(std::move(seen));
    EXPECT_EQ(inputs.attachment_digests, (std::vector<std::string>{"d1"}));
    return json{{"content", "Listo"}, {"role", "assistant"}, {"verification", next_verification_}};
  };

  std::vector<json> events;
  next_verification_ = "PENDING_USER_APPROVAL";
  ASSERT_TRUE(run_chat_turn(services_, request("c1", "Planea mi viaje a Roma", &events)));
  const json& parts = calls_.back().contents.back()["parts"];
  // The message, its focus text, the mode sentence, the attachment and the recalled memory. The
  // attachment and the memory come last, so the first three keep the places they have in a turn
  // without them.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_TRUE(parts[2]["text"].get<std::string>().starts_with("Estás en modo Chat"));
  EXPECT_EQ(parts[3]["text"], "ADJUNTO a1");
  EXPECT_EQ(parts[4]["text"], std::string(memory_map::kRecallHeader) + "\n- [dato] Viaja a Roma en mayo");
  EXPECT_EQ(events[0], (json{{"stage", "Preparando adjuntos locales"}, {"timestamp", kNow}}));
  EXPECT_EQ(events[1], (json{{"kind", "status"}, {"stage", "Recordé algo de otra conversación"}}));
  EXPECT_EQ(chat("c1").messages[0].get()["attachments"].size(), 2u);
  // A turn that waits keeps the attachments for its continuation; one that ends consumes them.
  EXPECT_TRUE(removed.empty());
  next_verification_ = "COMPLETED";
  ASSERT_TRUE(run_chat_turn(services_, request("c1", "Otra idea para Roma")));
  // One removal with both ids, from the second turn alone. Had the waiting turn removed them too,
  // there would be two entries, and its continuation would find no attachment.
  EXPECT_EQ(removed, (std::vector<std::vector<std::string>>{{"a1", "a2"}}));
}

TEST_F(TurnFlowTest, AStoreLeftBusyByAFailedHolderRefusesEveryChatCommand) {
  // The chat ends in an open question, so vertex_answer has something it could answer and the
  // refusal below can only come from the store.
  add_chat("c1", {json{{"content", "¿Cuál?"}, {"role", "assistant"}, {"verification", "PENDING_USER_INPUT"},
                       {"question", {{"objective", "x"}}}}});
  // The checks after this use the returned errors and calls_, and not chat(), which would need the
  // lock that has just been made unusable.
  kavro::testing::poison(*vertex_);
  EXPECT_EQ(run_chat_turn(services_, request("c1", "Hola")).error(), "Estado ocupado");
  EXPECT_EQ(vertex_resume(services_, "c1", EventChannel()).error(), "Estado ocupado");
  EXPECT_EQ(vertex_answer(services_, "c1", 0, "sí", EventChannel()).error(), "Estado ocupado");
  EXPECT_EQ(vertex_context(*vertex_, "c1").error(), "Estado ocupado");
  EXPECT_EQ(vertex_running(*vertex_).error(), "Estado ocupado");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TurnFlowTest, RequestContentsOfExactlyTheLimitPassAndOneByteMoreIsRefused) {
  const std::size_t fitting = answer_bytes_at_the_limit();

  add_chat("fits", history(fitting));
  ASSERT_TRUE(run_chat_turn(services_, request("fits", "Sigue")));
  EXPECT_EQ(request_contents_size(calls_.back().contents), kRequestSizeLimit);

  add_chat("over", history(fitting + 1));
  // Unlike an engine failure, this refusal leaves no trace: neither the message nor a failure
  // answer may stay in the chat, so the whole conversation is compared with the copy taken before.
  const records::Conversation before = chat("over");
  calls_.clear();
  EXPECT_EQ(run_chat_turn(services_, request("over", "Sigue")).error(), "Contexto demasiado grande; compacta antes de enviar.");
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(chat("over"), before);
}

// The history a turn sends is written from the text its chat keeps between turns and its messages
// appended since: after every kind of change to the chat, it is the history written whole from the
// chat as it stands when the engine runs. One chat's history sits close to the request limit, so
// that a long message is refused after it was placed in the chat (and taken off again).
TEST_F(TurnFlowTest, TheHistoryKeptBetweenTurnsIsTheWholeHistoryAfterEveryChange) {
  const std::size_t fitting = answer_bytes_at_the_limit();
  add_chat("c1", history(10));
  add_chat("c2", {json{{"content", "Otro chat"}, {"role", "user"}, {"status", "COMPLETE"}}});

  // The loop below sets the chat and the answer before each turn; the engine's lambda holds them
  // by reference and reads them when it is called.
  std::string id;
  json answer;
  std::size_t checked = 0;
  next_record_ = [&](TurnInputs& inputs) -> TurnResult {
    // Written from a fresh copy of the chat, so nothing kept between turns enters the expected
    // text. The copy is taken while the engine runs, when the turn's message is already in the
    // chat; after the turn it would also hold the answer.
    const HistoryRequestContents whole = history_request_contents(chat(id));
    EXPECT_EQ(inputs.written_contents.text, whole.written.text);
    EXPECT_EQ(inputs.written_contents.count, whole.written.count);
    // The last content is sent as a value, with the turn's own parts after the history's.
    const json& sent = inputs.contents.get();
    // The history's last content is compared apart from the text. Its parts must be the first ones
    // sent, and the parts the turn adds may follow, so just that many are compared.
    const json& last = (*whole.last)[0];
    EXPECT_EQ(sent[0]["role"], last["role"]);
    EXPECT_EQ(json(std::vector<json>(sent[0]["parts"].begin(), sent[0]["parts"].begin() +
                                     static_cast<std::ptrdiff_t>(last["parts"].size()))),
              last["parts"]);
    // Counts the comparisons that were really made; without it, a turn that never reached the
    // engine would pass unnoticed.
    ++checked;
    return answer;
  };
  auto change_chat = [&](std::string_view chat_id, const std::function<void(records::Conversation&)>& change) {
    auto store = vertex_->lock();
    // The result is dereferenced without a check, so the chat must exist by the time a step
    // changes it.
    change(*find_conversation(store->data, chat_id));
  };
  const json plain = json{{"content", "Hecho"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
  struct Step {
    const char* name;
    std::function<void()> before;
    std::string message = "Sigue";
    std::string chat = "c1";
    json answer = nullptr;  // the plain answer when null
    bool refused = false;
  };
  // The steps depend on their order: each starts from the chat and the kept text the one before
  // left. The note has to be appended before it can be taken off, and the store is loaded again
  // only after turns have saved it. The refused message has 30,000 bytes where about 40,000 are
  // free, so it would fit by itself; it is the turn's whole contents that pass the limit.
  const Step steps[] = {
      {"the chat's first turn", [] {}},
      {"the next turn, written on from the kept text", [] {}, "Y ahora"},
      {"a note the person sent during the turn, appended",
       [&] {
         change_chat("c1", [](records::Conversation& c) {
           c.messages.emplace_back(json{{"content", "Nota"}, {"role", "user"}, {"status", "COMPLETE"}, {"steer", true}});
         });
       }},
      {"the note taken off once delivered",
       [&] { change_chat("c1", [](records::Conversation& c) { remove_steering_message(c, "Nota"); }); }},
      {"a turn whose answer compacts the chat", [] {}, "Compacta",
       "c1", json{{"automatic_compaction", {{"summary", "Resumen"}}}, {"content", "Hecho"}, {"role", "assistant"},
                  {"verification", "COMPLETED"}}},
      {"the turn after the compaction", [] {}},
      {"another chat", [] {}, "Sigue", "c2"},
      {"back in the first chat", [] {}},
      {"the store loaded again",
       [&] {
         // The new state is built from the saved file, so the next turn starts from what was
         // stored. The services hold a pointer of their own and must be given the new one, or the
         // turns would go on with the old store.
         vertex_ = std::make_shared<VertexState>(load_vertex_store(root_.path(), configured_identity()));
         services_.vertex = vertex_;
       }},
      {"a message refused after it was placed in the chat", [&] { add_chat("full", history(fitting - 40'000)); },
       std::string(30'000, 'x'), "full", nullptr, true},
      {"the turn after it, with its message at the same place", [] {}, "Otra cosa", "full"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The change is made before the turn and outside the engine, so the turn has to notice it by
    // itself when it writes its history.
    step.before();
    id = step.chat;
    answer = step.answer.is_null() ? plain : step.answer;
    const std::size_t before = checked;
    auto record = run_chat_turn(services_, request(id, step.message));
    if (step.refused) {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error(), kContextTooLarge);
    } else {
      ASSERT_TRUE(record) << record.error();
    }
    // A refused step must not reach the engine, so the count stays as it was; each other step adds
    // exactly one.
    EXPECT_EQ(checked, step.refused ? before : before + 1);
  }
  // Shows that the compaction step did compact the chat. If its answer had been ignored, the steps
  // after it would pass without testing anything new.
  EXPECT_GT(chat("c1").compacted, 0u);
}

// A turn touches its own chat. The other chats' messages, held as their stored text as the store
// is read at the start, are read by the turn, by the memory map's refresh it starts and by the
// windows' reads after it without building their trees: a tree is several times its text and
// stays with the message, so a home of years would grow by its whole history.
TEST_F(TurnFlowTest, ATurnAndTheReadsAfterItBuildNoTreeOfTheOtherChatsMessages) {
  const json timed_answer{{"content", "Respuesta"}, {"role", "assistant"}, {"time", 1'700'000'000'000}};
  add_chat("c0", history(20));
  for (const char* id : {"c1", "c2", "c3"}) {
    add_chat(id, {json{{"content", "Pregunta"}, {"role", "user"}, {"status", "COMPLETE"}, {"time", 1}}, timed_answer},
             json{{"pinned", std::string_view(id) == "c2"}});
  }
  // The messages from add_chat were built as trees, so they cannot serve here. This turn saves
  // them, and loading the file gives the chats held as text that the test needs.
  ASSERT_TRUE(run_chat_turn(services_, request("c0", "Primera")));
  vertex_ = std::make_shared<VertexState>(load_vertex_store(root_.path(), configured_identity()));
  services_.vertex = vertex_;
  memory_map::MemoryMapState memory;
  std::size_t refreshed = 0;
  // The refresh runs inside the callback, on the turn's own thread, so its reads are finished by
  // the time run_chat_turn returns and the check after it covers them.
  services_.refresh_memory_map = [&](const Data& data) {
    ++refreshed;
    (void)memory_map::memory_map_refresh(memory, root_.path(), memory_map::memory_map_snapshot(memory, data, true), false, {});
  };
  // Asks tree_built() and text() and never get(), which hands out the tree and could itself cause
  // what is being tested. The turn's own chat is left out, as its messages may be built.
  const auto others_untouched = [&] {
    auto store = vertex_->lock();
    for (const records::Conversation& c : store->data.conversations) {
      if (c.id == "c0") continue;
      ASSERT_EQ(c.messages.size(), 2u);
      for (const records::JsonTextValue& message : c.messages) {
        EXPECT_FALSE(message.tree_built()) << c.id << ": " << message.text().value_or("(changed in place)");
      }
    }
  };
  // The starting point: loading the store built no tree, so one found later comes from the turn or
  // the reads.
  others_untouched();
  // Taken before the second turn, so a read of the changes since this number must find that turn's
  // chat and no other.
  const std::uint64_t before = vertex_->lock()->writer->serialised;

  ASSERT_TRUE(run_chat_turn(services_, request("c0", "Segunda")));
  EXPECT_EQ(refreshed, 1u);
  others_untouched();
  const auto scope = read_scope_of(std::vector<std::string>{"c0"}, {});
  ASSERT_TRUE(scope);
  // First a read without a number, which gives a row for chats outside the scope too, c3 with its
  // last text; then a read since the number, which gives c0 alone. The two may take different ways
  // through the messages, and neither may build a tree.
  for (const std::optional<std::uint64_t> since : {std::optional<std::uint64_t>(), std::optional(before)}) {
    const auto read = vertex_changes(*vertex_, since, *scope);
    ASSERT_TRUE(read) << read.error();
    if (since) {
      ASSERT_EQ(read->conversations.size(), 1u);
      EXPECT_EQ(read->conversations[0].id, "c0");
    } else {
      EXPECT_EQ(read->rows.at("c3").last, "Respuesta");
    }
  }
  others_untouched();
}

TEST_F(TurnFlowTest, WhatChangesWhileTheTurnRunsIsReflectedInItsRecord) {
  // A note the user sent during the turn that the engine never took: reported as undelivered,
  // and only its newest steering message leaves the chat.
  add_chat("c1");
  next_record_ = [this](TurnInputs&) -> TurnResult {
    {
      // The lock ends with this block, before the note is pushed and before the turn takes the
      // store again to write its record.
      auto store = vertex_->lock();
      for (auto& c : store->data.conversations) {
        if (c.id != "c1") continue;
        // Two messages with the same text, told apart by n, so the test can see which of them was
        // removed.
        c.messages.emplace_back(json{{"content", "más breve"}, {"role", "user"}, {"steer", true}, {"n", 1}});
        c.messages.emplace_back(json{{"content", "más breve"}, {"role", "user"}, {"steer", true}, {"n", 2}});
      }
    }
    EXPECT_TRUE(flow_control::agent_push_steering_note(*agent_, "c1", "más breve"));
    return json{{"content", "Hola"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
  };
  auto record = run_chat_turn(services_, request("c1", "Explica la marea"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ((*record)["undelivered_steering"], json::array({"más breve"}));
  std::vector<int> steering;
  for (const auto& message : chat("c1").messages) {
    if (message.get().contains("steer")) steering.push_back(message.get()["n"]);
  }
  // The first message stays. Removing by text alone would have taken both, and taking the oldest
  // would have left 2.
  EXPECT_EQ(steering, std::vector<int>{1});

  // A chat deleted while its turn ran: nothing is written to the chats, and the activity entry
  // is still recorded and saved.
  add_chat("gone");
  next_record_ = [this](TurnInputs&) -> TurnResult {
    // The chat disappears after the turn placed its message and before it stores its answer. The
    // lock is released as the lambda returns, in time for the turn to write its end.
    auto store = vertex_->lock();
    std::erase_if(store->data.conversations, [](const auto& c) { return c.id == "gone"; });
    return json{{"content", "Hola"}, {"role", "assistant"}, {"verification", "COMPLETED"}};
  };
  ASSERT_TRUE(run_chat_turn(services_, request("gone", "Hola")));
  const Data data = stored();
  // Just c1 is left, so the turn did not bring the deleted chat back when it stored its end.
  EXPECT_EQ(data.conversations.size(), 1u);
  EXPECT_EQ(data.activity.back().get()["conversation"], "gone");
  EXPECT_EQ(data.activity.back().get()["status"], "GENERATED_UNVERIFIED");
}

TEST_F(TurnFlowTest, AResumeWaitsUntilEveryOperationOfTheChatIsDecided) {
  kavro::testing::TempDir work;
  // The canonical path has its symbolic links resolved, so the grant names the real folder even
  // where the temporary folder is reached through a link.
  const std::string folder = std::filesystem::canonical(work.path()).string();
  kavro::testing::write_file(work.path() / "a.txt", "alfa\n");
  ASSERT_TRUE(flow_control::agent_grant_permission(*agent_, "c1", folder, agent::Mode::Ask).has_value());
  ASSERT_TRUE(flow_control::mission_ensure_none_active(*agent_, "c1").has_value());
  auto pending = flow_control::agent_submit_proposal(*agent_, "c1", agent::Proposal{"write_file", "a.txt", "beta\n", ""});
  ASSERT_TRUE(pending.has_value()) << pending.error();
  // With the folder granted in Ask mode, the write waits for a decision. This is asserted first,
  // because without a pending operation the refusal below would prove nothing.
  ASSERT_EQ(pending->status.text(), "PENDING");
  add_chat("c1", {json{{"content", "Cambia a.txt"}, {"role", "user"}, {"status", "COMPLETE"}},
                  json{{"content", "Aprueba la escritura"}, {"role", "assistant"}, {"verification", "PENDING_USER_APPROVAL"}}});
  EXPECT_EQ(vertex_resume(services_, "c1", EventChannel()).error(), "Resuelve las autorizaciones pendientes antes de seguir");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TurnFlowTest, ADictatedMessageMustMatchItsReceiptOnceAndGetsItsSpokenReply) {
  add_chat("c1");
  voice::VoiceState voice;
  voice.dictation_receipts.lock()->emplace("r1", voice::DictationReceipt{"c1", "Hola desde el micrófono"});
  voice.dictation_receipts.lock()->emplace("r2", voice::DictationReceipt{"c2", "Hola"});
  // The text differs from the receipt only by its final full stop, which is enough for a refusal:
  // the match is exact.
  auto refused = vertex_send(services_, voice, {"c1", "Hola desde el micrófono.", EventChannel(), std::nullopt, "r1"});
  EXPECT_EQ(refused.error(), "El dictado no pertenece a este mensaje");
  // The receipt was used up by the refused attempt.
  EXPECT_EQ(vertex_send(services_, voice, {"c1", "Hola desde el micrófono", EventChannel(), std::nullopt, "r1"}).error(),
            "El dictado no pertenece a este mensaje");
  // Here the text matches but the receipt belongs to c2. Chat and text must both agree.
  EXPECT_EQ(vertex_send(services_, voice, {"c1", "Hola", EventChannel(), std::nullopt, "r2"}).error(),
            "El dictado no pertenece a este mensaje");

  voice.dictation_receipts.lock()->emplace("r3", voice::DictationReceipt{"c1", "Hola desde el micrófono"});
  auto sent = vertex_send(services_, voice, {"c1", "Hola desde el micrófono", EventChannel(), std::nullopt, "r3"});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(calls_.back().dictated);
  // The session is kept under the chat's id, and at() throws if the turn did not start one. The
  // index 1 below is the answer's place after the person's message at 0, so the refused attempts
  // added nothing to the chat.
  auto session = voice.narrations.lock()->at("c1");
  auto held = session->lock();
  EXPECT_TRUE(held->text_complete);
  EXPECT_FALSE(held->interrupted);
  EXPECT_EQ(held->message_index, 1u);
  EXPECT_EQ(held->text, "Hola");

  // No chat c9 exists, yet the error speaks of the dictation, so a running dictation is looked at
  // before the chat. It also holds back a message that was typed and has no receipt.
  voice.dictation_running.store(true);
  EXPECT_EQ(vertex_send(services_, voice, {"c9", "Hola", EventChannel(), std::nullopt, std::nullopt}).error(),
            "Espera a que termine el dictado");

  // Busy voice locks: the receipts' lock refuses at once; the sessions' lock refuses after the
  // receipt was used up.
  voice.dictation_running.store(false);
  voice::VoiceState busy_receipts;
  kavro::testing::poison(busy_receipts.dictation_receipts);
  // No receipt r9 exists either, but the busy lock is reported and not a mismatch, as the receipts
  // could not be read at all.
  EXPECT_EQ(vertex_send(services_, busy_receipts, {"c1", "Hola", EventChannel(), std::nullopt, "r9"}).error(), "Dictado ocupado");
  voice::VoiceState busy_replies;
  busy_replies.dictation_receipts.lock()->emplace("r4", voice::DictationReceipt{"c1", "Hola"});
  kavro::testing::poison(busy_replies.narrations);
  EXPECT_EQ(vertex_send(services_, busy_replies, {"c1", "Hola", EventChannel(), std::nullopt, "r4"}).error(), "Voz ocupada");
  // Shows the order of the two locks: the receipt is taken before the sessions are reached, so
  // after this refusal the same receipt cannot be used again.
  EXPECT_TRUE(busy_replies.dictation_receipts.lock()->empty());
}

}  // namespace
}  // namespace kavro::vertex::pipeline
