/*
 * Checks the compaction of a chat: the model writes a summary of the history, the summary is
 * validated, its tokens are counted, and it is stored beside the messages, which stay. The fixture
 * holds a small store and a scripted service; a test queues the answers, starts the compaction and
 * compares the chat, the activity log and the file on disk. The token fetch runs in the middle of
 * a compaction, so several tests use it to change the state at that moment. A refusal at the start
 * leaves no trace, while a failed summary or count is logged with the tokens it used.
 */
#include "vertex/generation/history_compaction.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>

#include "common/digest.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/generation/cancellation.hpp"
#include "support/poison.hpp"
#include "support/stored_store.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using peers::ScriptedAnswer;
using peers::sse_event;
using peers::text_event;
using namespace std::chrono_literals;

// Longer than the 80-byte minimum and without any word that looks like a secret, so the refusal
// cases can append one and fail for that reason alone.
const std::string kSummary =
    "Objetivos: preparar el informe trimestral. Decisiones: usar tablas simples. Pendiente: revisar cifras de marzo.";

// The default of 40 tokens is also what the validation cases expect in the usage slot.
json answer_with(std::string content, json usage = json{{"totalTokenCount", 40}}) {
  json answer{{"content", std::move(content)}, {"role", "assistant"}};
  answer["usage"] = std::move(usage);
  return answer;
}

// The limits are inclusive: 80 and 100'000 bytes pass, 79 and 100'001 are refused. The forty
// two-byte letters pass because they make 80 bytes; counted as characters they would be only 40.
TEST(SummaryValidateTest, KeepsTheUsageAndChecksLengthInBytesAndSecrets) {
  struct Case {
    const char* name;
    json answer;
    std::optional<std::string> error;
  };
  const std::string e2 = "\xc3\xa9";  // é, two bytes
  const Case cases[] = {
      {"80 bytes", answer_with(std::string(80, 'a')), std::nullopt},
      {"79 bytes", answer_with(std::string(79, 'a')), "Resumen no válido; historial original preservado"},
      {"40 two-byte letters", answer_with([&] { std::string s; for (int i = 0; i < 40; ++i) s += e2; return s; }()),
       std::nullopt},
      {"100,000 bytes", answer_with(std::string(100'000, 'a')), std::nullopt},
      {"100,001 bytes", answer_with(std::string(100'001, 'a')), "Resumen no válido; historial original preservado"},
      {"a password", answer_with(kSummary + " PASSWORD=hunter2"), "Resumen no válido; historial original preservado"},
      {"a bearer header", answer_with(kSummary + " Authorization: Bearer x"),
       "Resumen no válido; historial original preservado"},
      {"no content", json{{"usage", {{"totalTokenCount", 40}}}}, "Resumen ausente"},
      {"content not a text", json{{"content", 7}, {"usage", {{"totalTokenCount", 40}}}}, "Resumen ausente"},
  };
  for (const auto& c : cases) {
    // The slot starts with a wrong value to prove that it is overwritten even when the summary is
    // refused. Callers depend on this to record the tokens of a failed attempt.
    json slot = "stale";
    auto checked = compaction_summary_validate(c.answer, slot);
    EXPECT_EQ(slot, (json{{"totalTokenCount", 40}})) << c.name;
    if (c.error) {
      EXPECT_EQ(checked, std::unexpected(*c.error)) << c.name;
    } else {
      EXPECT_EQ(checked, c.answer) << c.name;
    }
  }
  json slot = "stale";
  EXPECT_TRUE(compaction_summary_validate(json{{"content", kSummary}}, slot).has_value());
  // An answer without usage still passes, and the slot becomes null instead of keeping its old
  // value.
  EXPECT_TRUE(slot.is_null());
}

json message(std::string role, std::string content, int n) {
  return json{{"content", std::move(content)}, {"role", std::move(role)}, {"time", n}};
}

// Prepares two chats whose positions matter, as tests reach them by index: "c1" at 0 with twelve
// messages and "solo" at 1 with a single one, which is too few to compact.
class CompactionTest : public testing::CloudFixture {
 protected:
  CompactionTest() {
    auto store = state_.lock();
    store->data.consent = true;
    for (const char* id : {"c1", "solo"}) {
      Conversation c;
      c.id = id;
      c.name = id;
      c.model = "gemini-3.7-flash";
      c.thinking = "MEDIUM";
      store->data.conversations.push_back(std::move(c));
    }
    // Even numbers are user turns and odd ones answers, so the history runs from "m0" by the user
    // to "m11" by the assistant.
    for (int i = 0; i < 12; ++i) {
      store->data.conversations[0].messages.emplace_back(message(i % 2 == 0 ? "user" : "assistant", "m" + std::to_string(i), i));
    }
    store->data.conversations[1].messages.emplace_back(message("user", "hola", 0));
  }

  // Sends the whole summary in one event that also carries the finish reason and the usage, so the
  // token count belongs to a complete answer.
  void answer_summary(const std::string& summary, int tokens = 40) {
    json event = text_event({summary}, "STOP");
    event["usageMetadata"] = {{"totalTokenCount", tokens}};
    fake_.peer().enqueue("generate", peers::sse_stream({sse_event(event)}));
  }

  // The fetch result has two layers: an empty optional means that the token job was lost, and an
  // error inside it means that the token was refused. Without a fetch of its own a test gets
  // "tok-1".
  std::expected<CompactionDone, std::string> compact(std::string_view id, AccessTokenFetch fetch = {}) {
    if (!fetch) fetch = [] { return std::optional<std::expected<std::string, std::string>>("tok-1"); };
    return compact_history(state_, cloud_, id, [this](const json& m) { events_.push_back(m); }, fetch);
  }

  // Returns a copy, so a chat read before a compaction can be compared with the one read after it.
  Conversation conversation(std::string_view id) {
    for (const auto& c : state_.lock()->data.conversations) {
      if (c.id == id) return c;
    }
    return {};
  }
  std::vector<records::JsonValue> activity() { return state_.lock()->data.activity; }
  bool running(const std::string& id) { return state_.lock()->running.contains(id); }
  // Reads the file rather than the memory, which shows that a change was really saved.
  json stored() { return json::parse(kavro::testing::read_store_file(temp_ / "gateway-r7.json")); }

  CloudConnection cloud_{settings()};
  VertexState state_{load_vertex_store(temp_.path(), testing::kTestIdentity)};
  std::vector<json> events_;
};

TEST_F(CompactionTest, InstallsAValidatedSummaryWithItsOfficialCountAndKeepsEveryMessage) {
  const Conversation before = conversation("c1");
  const std::string hash = compaction_source_hash(before).value();
  answer_summary(kSummary);
  // 77 differs from the 40 tokens of the generation, so a mix-up between the size of the new
  // context and the cost of making the summary would show.
  fake_.peer().enqueue("count", ScriptedAnswer::json(200, R"({"totalTokens":77})"));

  auto result = compact("c1");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(records::to_json_value(*result).value(),
            (json{{"covered", 12}, {"originals_preserved", true}, {"source_hash", hash}, {"status", "COMPLETED"}}));
  EXPECT_EQ(events_, (std::vector<json>{json{{"stage", "Creando resumen y checkpoint"}}}));

  // The request: the history, then the instruction as its own user content; LOW, no tools.
  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  const json body = json::parse(sent[0].body);
  json contents = history_to_contents(before);
  contents.push_back({{"parts", json::array({{{"text", kCompactionPrompt}}})}, {"role", "user"}});
  EXPECT_EQ(body["contents"], contents);
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
  EXPECT_FALSE(body.contains("tools"));
  // Pins the exact length of the prompt in bytes, so any edit to its text that changes the length
  // must be made here as well.
  EXPECT_EQ(kCompactionPrompt.size(), 397u);
  // The count: exactly the new summary pair.
  const auto counted = fake_.peer().received("count");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(json::parse(counted[0].body), (json{{"contents", history_summary_context_message(kSummary)}}));

  const Conversation after = conversation("c1");
  // The messages stay complete; the summary and the number of covered messages are kept next to
  // them. The hash is the one computed from the chat before the compaction.
  EXPECT_EQ(after.messages, before.messages);
  EXPECT_EQ(after.summary, kSummary);
  EXPECT_EQ(after.compacted, 12u);
  EXPECT_EQ(after.summary_hash, hash);
  EXPECT_EQ(after.context_tokens, 77u);
  EXPECT_EQ(after.compaction_tokens, 40u);
  ASSERT_EQ(activity().size(), 1u);
  EXPECT_EQ(*activity()[0], (json{{"active_tokens", 77}, {"conversation", "c1"}, {"covered", 12}, {"event", "compaction"},
                                  {"source_hash", hash}, {"status", "COMPLETE"}, {"time", testing::kStartMs},
                                  {"usage", {{"totalTokenCount", 40}}}}));
  EXPECT_FALSE(running("c1"));
  EXPECT_EQ(stored()["conversations"][0]["compacted"], 12);

  // The next compaction summarises the summary pair and what came after, and covers all again.
  state_.lock()->data.conversations[0].messages.emplace_back(message("user", "sigue", 12));
  answer_summary(kSummary + " Segunda vuelta.");
  ASSERT_TRUE(compact("c1").has_value());
  // The requests of both compactions are in the list, so the second one is at index 1.
  const json second = json::parse(fake_.peer().received("generate").at(1).body)["contents"];
  EXPECT_EQ(second[0], history_summary_context_message(kSummary)[0]);
  // Twelve messages were covered before and one was added, so the new summary covers 13. The cost
  // adds up over the compactions, 40 + 40 = 80, instead of being replaced.
  EXPECT_EQ(conversation("c1").compacted, 13u);
  EXPECT_EQ(conversation("c1").compaction_tokens, 80u);
}

// Each case must be turned down before the token is fetched: no event, no request and no change to
// the data.
TEST_F(CompactionTest, RefusesBeforeTalkingToTheServiceAndChangesNothing) {
  struct Case {
    const char* name;
    std::string id;
    std::function<void(VertexStore&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"no consent", "c1", [](VertexStore& s) { s.data.consent = false; }, "Conecta Google y espera la operación actual"},
      {"running", "c1", [](VertexStore& s) { s.running["c1"] = std::make_shared<std::atomic<bool>>(false); },
       "Conecta Google y espera la operación actual"},
      {"unknown chat", "zz", [](VertexStore&) {}, "Conversación inexistente"},
      {"one message", "solo", [](VertexStore&) {}, "Aún no hay historial suficiente para compactar"},
      {"no messages", "solo", [](VertexStore& s) { s.data.conversations[1].messages.clear(); },
       "Aún no hay historial suficiente para compactar"},
      {"model outside the catalogue", "c1", [](VertexStore& s) { s.data.conversations[0].model = "gpt-9"; },
       "Modelo fuera del catálogo R6"},
      {"unreadable store", "c1", [](VertexStore& s) { s.history_unreadable = true; },
       "Historial ilegible: se preservó el archivo original; envío deshabilitado."},
  };
  for (const auto& c : cases) {
    // Each case gets its own state with a copy of the fixture's data, so that a change made by one
    // setup does not reach the next case.
    VertexState state{load_vertex_store(temp_.path(), testing::kTestIdentity)};
    {
      // The lock is held only within this block, because compact_history needs to lock the same
      // state afterwards.
      auto store = state.lock();
      store->data = state_.lock()->data;
      c.setup(*store);
    }
    const Data before = state.lock()->data;
    bool fetched = false;
    auto result = compact_history(state, cloud_, c.id, [this](const json& m) { events_.push_back(m); }, [&fetched] {
      fetched = true;
      return std::optional<std::expected<std::string, std::string>>("t");
    });
    EXPECT_EQ(result, std::unexpected(c.error)) << c.name;
    EXPECT_FALSE(fetched) << c.name;
    EXPECT_EQ(state.lock()->data, before) << c.name;
  }
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(fake_.peer().count("generate"), 0u);

  // Comes last because the loop above still has to lock state_ to copy its data.
  kavro::testing::poison(state_);
  EXPECT_EQ(compact("c1"), std::unexpected(std::string("Estado ocupado")));
}

// The cases run one after another on the same chat, which works because a failure leaves the
// history, the summary and the covered count as they were and frees the chat again.
TEST_F(CompactionTest, AFailedSummaryOrCountIsRecordedWithItsUsageAndTheHistoryStaysAsItWas) {
  struct Case {
    const char* name;
    // The answers are queued when the case runs, not when the table is built, so each compaction
    // finds its own.
    std::function<void()> script;
    AccessTokenFetch fetch;
    std::string error;
    json usage;
    std::uint64_t tokens_added;
  };
  const AccessTokenFetch token = [] { return std::optional<std::expected<std::string, std::string>>("tok"); };
  const Case cases[] = {
      {"short summary", [this] { answer_summary("Muy corto.", 11); }, token,
       "Resumen no válido; historial original preservado", json{{"totalTokenCount", 11}}, 11},
      {"secret in summary", [this] { answer_summary(kSummary + " password=abc", 13); }, token,
       "Resumen no válido; historial original preservado", json{{"totalTokenCount", 13}}, 13},
      {"count refused", [this] {
         // The summary itself is valid here and only the count fails. The 17 tokens are still
         // added, because the generation had already used them.
         answer_summary(kSummary, 17);
         fake_.peer().enqueue("count", ScriptedAnswer::json(403, "{}"));
       },
       token, "Conteo oficial no disponible (HTTP 403); no se envió inferencia", json{{"totalTokenCount", 17}}, 17},
      {"generation refused", [this] { fake_.peer().enqueue("generate", ScriptedAnswer::json(400, "{}")); }, token,
       "", nullptr, 0},
      {"token refused", [] {}, [] { return std::optional<std::expected<std::string, std::string>>(std::unexpected("ADC inválido")); },
       "ADC inválido", nullptr, 0},
      {"token job lost", [] {}, [] { return std::optional<std::expected<std::string, std::string>>(); },
       "Autenticación no disponible", nullptr, 0},
  };
  std::uint64_t tokens = 0;
  for (const auto& c : cases) {
    c.script();
    auto result = compact("c1", c.fetch);
    ASSERT_FALSE(result.has_value()) << c.name;
    // An empty text means that the wording is not fixed by the table; the record below must still
    // carry the same error that the caller received.
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // The cost grows with each failed attempt: 11, then 24, then 41. The last three cases add
    // nothing, since no summary came back, and their usage is null.
    tokens += c.tokens_added;
    const Conversation after = conversation("c1");
    EXPECT_EQ(after.compacted, 0u) << c.name;
    EXPECT_EQ(after.summary, "") << c.name;
    EXPECT_EQ(after.compaction_tokens, tokens) << c.name;
    const json record = *activity().back();
    EXPECT_EQ(record, (json{{"conversation", "c1"}, {"error", result.error()}, {"event", "compaction"},
                            {"status", "FAILED"}, {"time", testing::kStartMs}, {"usage", c.usage}}))
        << c.name;
    EXPECT_EQ(stored()["activity"].back(), record) << c.name;
    EXPECT_FALSE(running("c1")) << c.name;
  }
}

TEST_F(CompactionTest, AHistoryChangedMeanwhileIsNotCompacted) {
  answer_summary(kSummary);
  // The change is made inside the token fetch, after the compaction has begun. It adds a field to
  // an existing message and leaves the number at twelve, so comparing the message count would not
  // reveal it.
  auto result = compact("c1", [this] {
    // Feedback on an answer lands while the summary is being written.
    state_.lock()->data.conversations[0].messages.edit(1).mutable_value()["feedback"] = "up";
    return std::optional<std::expected<std::string, std::string>>("tok");
  });
  EXPECT_EQ(result, std::unexpected(std::string("Historial cambió; no se compactó")));
  EXPECT_EQ(conversation("c1").compacted, 0u);
  // Unlike a failed summary, this outcome adds no tokens and writes no compaction record.
  EXPECT_EQ(conversation("c1").compaction_tokens, 0u);
  for (const auto& record : activity()) EXPECT_NE((*record)["event"], "compaction");
  EXPECT_FALSE(running("c1"));
}

TEST_F(CompactionTest, ACancelDuringTheGenerationEndsAsAFailedCompaction) {
  ScriptedAnswer slow = peers::sse_stream({sse_event(text_event({kSummary}, "STOP"))});
  // Holds back the start of the response for three seconds, so that the cancel arrives while the
  // compaction is still waiting for it.
  slow.head_delay = 3s;
  fake_.peer().enqueue("generate", slow);
  std::thread canceller([this] {
    while (!running("c1")) std::this_thread::sleep_for(5ms);
    // The chat counts as running before the request goes out, so this pause gives the request time
    // to be sent.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(vertex_cancel(state_, nullptr, std::string("c1")).has_value());
  });
  auto result = compact("c1");
  // The other thread still uses the state, so it must finish before the results are read.
  canceller.join();
  EXPECT_EQ(result, std::unexpected(std::string(kStoppedWhileWaiting)));
  EXPECT_EQ((*activity().back())["status"], "FAILED");
  // The cancel came before any answer, so there is no usage to record.
  EXPECT_TRUE((*activity().back())["usage"].is_null());
  EXPECT_FALSE(running("c1"));
}

TEST_F(CompactionTest, AFailedSaveLeavesTheStoreAsBeforeTheCompaction) {
  answer_summary(kSummary);
  const Data before = state_.lock()->data;
  auto result = compact("c1", [this] {
    // The private folder is gone by the time the summary is saved.
    kavro::testing::write_file(temp_ / "blocker", "x");
    // "blocker" is an ordinary file, so a folder below it cannot be created and the save has to
    // fail.
    state_.lock()->folder = temp_ / "blocker" / "private";
    return std::optional<std::expected<std::string, std::string>>("tok");
  });
  ASSERT_FALSE(result.has_value());
  // The whole data must match, not only the chat: the summary, the added tokens and the activity
  // record are all taken back when the save fails.
  EXPECT_EQ(state_.lock()->data, before);
  auto snapshot = vertex_snapshot(state_);
  ASSERT_TRUE(snapshot.has_value());
  // The text handed out by the snapshot must agree with the restored data and show no covered
  // messages.
  EXPECT_EQ(json::parse(snapshot->text())["conversations"][0]["compacted"], 0);
  EXPECT_FALSE(running("c1"));
}

}  // namespace
}  // namespace kavro::vertex
