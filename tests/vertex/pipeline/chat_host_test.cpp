// The chat commands through the real command host (build/kavro-host), with the fake cloud
// service behind the host map and a temporary HOME holding the store and the credentials.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <thread>

#include "vertex/connection/configured_identity.hpp"
#include "support/stored_store.hpp"
#include "vertex/store/store_data.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::run_host;
using nlohmann::json;

// Passed to the host through the `now_ms` seam, so times in stored records can be compared for
// equality instead of by range. It is in milliseconds, far beyond 32 bits, hence the 64-bit type.
constexpr std::uint64_t kNow = 1'760'000'000'000;

using kavro::testing::host_request;

// Googletest builds a new fixture for each test, so each one starts with its own empty HOME. The
// usual order is to write the store, and the credentials where a turn needs a token, before
// starting the host, because `options()` only points the host at those paths and creates nothing
// itself.
class ChatHostTest : public ::testing::Test {
 protected:
  // The tests seed and inspect the store through this path directly. It has to stay the same as
  // the path the host derives from HOME; otherwise the host would not see the seeded chats.
  std::filesystem::path store_folder() const { return home_.path() / ".kavro" / "private-r8"; }
  std::filesystem::path store_file() const { return store_folder() / "gateway-r7.json"; }
  std::string read(const std::filesystem::path& path) const { return kavro::testing::read_store_file(path); }
  void write_store(const Data& data) const {
    std::filesystem::create_directories(store_folder());
    kavro::testing::write_file(store_file(), store_to_json_text(data).value());
  }
  // `seams` is taken by value, so adding the clock does not touch the caller's object; a `now_ms`
  // given by the caller would be overwritten. The credentials variable is set in every case, even
  // when `adc.json` was never written: leaving out `write_credentials()` is how a test gets a turn
  // that fails at its access token.
  HostOptions options(json seams = json::object()) const {
    seams["now_ms"] = kNow;
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    out.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
    return out;
  }
  // A store whose user accepted the cloud connection, holding `chats`.
  Data consented(std::vector<records::Conversation> chats) const {
    // Starts from the same defaults and configured identity as a new store and changes only
    // consent and the chats. A test that needs other state, such as consent withdrawn or chat
    // metadata, edits the returned value before `write_store`.
    Data data = default_data(configured_identity());
    data.consent = true;
    data.conversations = std::move(chats);
    return data;
  }
  // A refresh token alone is no access token, so a turn with these credentials first makes a token
  // request. That request is what the tests script, or hold back, under the fake's "token" queue.
  void write_credentials() const {
    kavro::testing::write_file(home_.path() / "adc.json",
                               R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  }
  // Reads and parses the file again on each call, so it shows what has reached the disk, not what
  // the host reports. Most tests call it after `finish()`; the stop test calls it with the host
  // still running, and there relies on a turn being saved before its answer line is sent.
  json stored() const { return json::parse(read(store_file())); }
  // Builds the request only; nothing is sent until the result goes to `run_host`, `host.call` or
  // `host.send`. The channel name matters when events are collected afterwards, since lines are
  // filtered by it.
  static json send(std::string id, std::string chat, std::string message, std::string channel = "ev") {
    return host_request(std::move(id), "vertex_send",
                {{"id", std::move(chat)}, {"message", std::move(message)}, {"onEvent", {{"$channel", std::move(channel)}}},
                 {"locale", "es"}});
  }
  // A missing answer is recorded as a failure without ending the test, and a null value is
  // returned. Looking up `["ok"]` or `["error"]` on that non-const null gives null again, so the
  // caller's comparison fails too instead of crashing, and the other answers are still checked.
  static json answer_of(const kavro::testing::HostRun& run, const std::string& id) {
    auto answer = run.answer(id);
    EXPECT_TRUE(answer) << id << ": no answer";
    return answer ? *answer : json();
  }

  // As a fixture member it outlives every local of the test body, including a `HostSession`, so
  // the folder is still there while the host shuts down.
  kavro::testing::TempDir home_;
};

// Gives every chat the same name, model and thinking level and leaves the other fields at their
// defaults. Tests that look for a rename or a routed model compare against these starting values.
records::Conversation conversation(std::string id, std::vector<json> messages) {
  records::Conversation chat;
  chat.id = std::move(id);
  chat.name = "Chat";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (json& message : messages) chat.messages.emplace_back(std::move(message));
  return chat;
}

// A message counts its `turn_total_tokens` only when that is a non-negative integer; otherwise its
// `usage.totalTokenCount` counts, if that is an integer. So 500 wins over the 700 beside it, -1
// falls back to 700, 2.5 falls back to 40, and "9" falls back to 1.0, which is no integer and adds
// nothing. The report is compared as dumped text, with keys in sorted order, so that 1.0 turning
// into 1 would also be noticed.
TEST_F(ChatHostTest, TheContextReportAddsTheTokensOfEveryMessageAndNamesTheLimits) {
  Data data = default_data(configured_identity());
  // The last message has a `usage` that is text. It shows that the search for the last usage
  // passes over values that are not objects and ends at the 1.0 entry two messages earlier.
  records::Conversation chat = conversation(
      "c1", {json{{"role", "user"}, {"content", "hola"}},
             json{{"role", "assistant"}, {"turn_total_tokens", 500}, {"usage", {{"totalTokenCount", 700}, {"n", 1}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", -1}, {"usage", {{"totalTokenCount", 700}, {"n", 2}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", 2.5}, {"usage", {{"totalTokenCount", 40}, {"n", 3}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", "9"}, {"usage", {{"totalTokenCount", 1.0}}}},
             json{{"role", "assistant"}, {"content", "sin uso"}},
             json{{"role", "assistant"}, {"usage", "no es un objeto"}}});
  chat.compaction_tokens = 11;
  chat.context_tokens = 1234;
  chat.compacted = 2;
  chat.summary_hash = "abc";
  data.conversations.push_back(chat);
  data.conversations.push_back(conversation("vacío", {}));
  write_store(data);

  // "C1" differs from the stored "c1" only in case, so its refusal shows that ids are matched
  // exactly. The "empty" request leaves out the locale, which is therefore optional here.
  auto run = run_host({host_request("c1", "vertex_context", {{"id", "c1"}, {"locale", "es"}}),
                       host_request("empty", "vertex_context", {{"id", "vacío"}}),
                       host_request("missing", "vertex_context", {{"id", "C1"}}),
                       host_request("running", "vertex_running")},
                      options());
  ASSERT_EQ(run.exit_code, 0);
  // 500 + 700 + 40 + 0 + 0 + 0 + 11 compaction tokens; the last usage object is the fourth's.
  EXPECT_EQ(answer_of(run, "c1")["ok"].dump(),
            R"({"accumulated":1251,"active_tokens":1234,"compacted_messages":2,)"
            R"("count_source":"VERTEX_OFFICIAL_COUNT_AND_USAGE","last_usage":{"totalTokenCount":1.0},)"
            R"("model_context_limit":1048576,"model_context_limit_status":"GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24",)"
            R"("original_messages":7,"output_reserve":8192,"owner_target":250000,"safe_threshold":230000,"summary_hash":"abc"})");
  const json empty = answer_of(run, "empty")["ok"];
  EXPECT_EQ(empty["accumulated"], 0);
  EXPECT_TRUE(empty["last_usage"].is_null());
  EXPECT_EQ(empty["original_messages"], 0);
  // Twelve is also the number of keys in the full report above: a chat without messages keeps the
  // same shape, with `last_usage` present as null.
  EXPECT_EQ(empty.size(), 12u);
  EXPECT_EQ(answer_of(run, "missing")["error"], "Conversación inexistente");
  EXPECT_EQ(answer_of(run, "running")["ok"], json::array());
}

// The user message sits at index 0 and the finished answer at index 1. The refusals below depend
// on those positions: index 0 is no longer the last message, and index 1 is the last but is not
// waiting for anything.
json finished_exchange() {
  return json::array({json{{"content", "Hola"}, {"role", "user"}, {"status", "COMPLETE"}},
                      json{{"content", "¡Hola!"}, {"role", "assistant"}, {"verification", "COMPLETED"}}});
}

TEST_F(ChatHostTest, RefusedTurnsAnswerTheirTextsAndLeaveTheStoreAsItWas) {
  const json exchange_list = finished_exchange();
  std::vector<json> exchange(exchange_list.begin(), exchange_list.end());
  // The question lands at index 2, after the finished exchange. It is pending, but its objective
  // is the number 7 instead of text, so even an acceptable answer ends in "Objetivo ausente".
  records::Conversation waiting = conversation("q", exchange);
  waiting.messages.emplace_back(json{{"content", "¿Cuál?"}, {"role", "assistant"}, {"verification", "PENDING_USER_INPUT"},
                                     {"question", {{"objective", 7}}}});
  write_store(consented({conversation("c1", exchange), conversation("vacío", {}), waiting}));
  const std::string before = read(store_file());
  // This is 2^64 - 1, the largest unsigned 64-bit value. Adding one wraps it to 0, which is the
  // message count of the empty chat it is sent to, so a check written as `index + 1 == size` would
  // wrongly accept it.
  const std::string huge_index = "18446744073709551615";
  // `index` is a JSON value instead of an `int`, so the same helper can carry the 2^64 - 1 case
  // unchanged.
  auto answer = [](std::string id, std::string chat, json index, std::string text) {
    return host_request(std::move(id), "vertex_answer",
                {{"id", std::move(chat)}, {"index", std::move(index)}, {"answer", std::move(text)}, {"onEvent", {{"$channel", "ev"}}}});
  };
  auto resume = [](std::string id, std::string chat) {
    return host_request(std::move(id), "vertex_resume", {{"id", std::move(chat)}, {"onEvent", {{"$channel", "ev"}}}});
  };
  struct Case {
    json request;
    std::string error;
  };
  // Several rows also pin the order of the checks. Chat "q" has no usable objective, yet the
  // blank, long and secret answers get the text error, so the text is checked before the
  // objective. The long answer is 4001 + 2000 + 2000 = 8001 characters, one over the stated 8000.
  // Resuming an empty chat and resuming one whose last answer is finished give different texts.
  const Case cases[] = {
      {send("blank", "c1", " \n\t "), "Mensaje vacío o demasiado largo"},
      {send("long", "c1", std::string(64'001, 'a')), "Mensaje vacío o demasiado largo"},
      {send("secret", "c1", "mi clave: api_key=abc123"), "No envíes credenciales en el chat."},
      {send("unknown", "nadie", "Hola"), "Conversación inexistente"},
      {resume("resume-done", "c1"), "No hay continuación de autorización pendiente"},
      {resume("resume-empty", "vacío"), "No hay aprobación pendiente"},
      {resume("resume-unknown", "nadie"), "Conversación inexistente"},
      {answer("stale", "c1", 0, "sí"), "La pregunta ya no es el último mensaje"},
      {answer("huge", "vacío", json::parse(huge_index), "sí"), "La pregunta ya no es el último mensaje"},
      {answer("not-pending", "c1", 1, "sí"), "Pregunta no pendiente"},
      {answer("no-objective", "q", 2, "sí"), "Objetivo ausente"},
      {answer("blank-answer", "q", 2, " \n "), "Escribe una respuesta sin credenciales, hasta 8000 caracteres"},
      {answer("long-answer", "q", 2, std::string(4'001, 'x') + std::string(2'000, 'y') + std::string(2'000, 'z')),
       "Escribe una respuesta sin credenciales, hasta 8000 caracteres"},
      {answer("secret-answer", "q", 2, "password=hunter2"), "Escribe una respuesta sin credenciales, hasta 8000 caracteres"},
  };
  std::vector<json> requests;
  // All the refusals go to one host process, so none of them may disturb the next. The ids must be
  // unique, since they are what pairs each answer with its row.
  for (const Case& c : cases) requests.push_back(c.request);
  auto run = run_host(requests, options());
  ASSERT_EQ(run.exit_code, 0);
  for (const Case& c : cases) {
    const std::string id = c.request["id"];
    EXPECT_EQ(answer_of(run, id)["error"], c.error) << id;
  }
  // Refusals come back only as command answers: nothing may be emitted on the event channel, where
  // a window would take it for the start of a turn.
  EXPECT_TRUE(run.channel("ev").empty());
  // Compared as raw text, so even a rewrite of the file with the same meaning but another layout
  // would fail.
  EXPECT_EQ(read(store_file()), before);
}

// The change of kind happens although the send itself is refused: the text asks for a script, so
// the chat moves from "chat" to "code" and is marked as changed automatically. The message is not
// kept, so the chat still has none afterwards.
TEST_F(ChatHostTest, WithoutConsentNothingIsSentButASoftwareRequestSwitchesTheChatToCode) {
  Data data = consented({conversation("c1", {})});
  data.consent = false;
  // The kind has to be set to "chat" beforehand; otherwise the final value would not show that a
  // switch took place.
  data.chat_metadata["c1"] = json{{"kind", "chat"}};
  write_store(data);
  HostSession host(options());
  EXPECT_EQ(host.call(send("send", "c1", "Crea un script en Python"))["error"], "Acepta primero la conexión con Google Cloud.");
  const json snapshot = host.call(host_request("snap", "vertex_snapshot"))["ok"];
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(snapshot["chat_metadata"]["c1"], (json{{"kind", "code"}, {"kind_changed_automatically", true}}));
  EXPECT_TRUE(snapshot["conversations"][0]["messages"].empty());
}

// The chat ends with two messages, the user's and a failure record, and both outcomes are checked
// in the host's answers as well as in the file.
TEST_F(ChatHostTest, AFailedTurnIsStoredAsItsFailureRecordAndTheChatStopsRunning) {
  // No credentials: the turn fails at the access token, after its user message was saved.
  peers::CloudFake fake(configured_identity().principal);
  records::Conversation chat = conversation("c1", {});
  write_store(consented({chat}));
  // Long enough to be cut when it becomes the chat's name. The expected name is its first 60
  // characters, including the trailing space. The cut counts characters and not bytes: with the
  // two-byte "í" those 60 characters take 61 bytes.
  const std::string message = "Resume las novedades de la semana en el mundo de la energía solar y eólica, por favor";
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  const std::string error = "Inicia sesión una vez con gcloud auth application-default login";
  EXPECT_EQ(host.call(send("send", "c1", message))["error"], error);
  // The failed turn must have given up its place by the time its error is answered; a chat still
  // listed here would refuse the next message.
  EXPECT_EQ(host.call(host_request("running", "vertex_running"))["ok"], json::array());
  EXPECT_EQ(host.call(host_request("context", "vertex_context", {{"id", "c1"}}))["ok"]["original_messages"], 2);
  EXPECT_EQ(host.finish(), 0);
  // Neither a token nor a generate request reached the fake: without a credentials file the turn
  // stops before any network call.
  EXPECT_TRUE(fake.peer().received().empty());

  const json store = stored();
  const json& saved = store["conversations"][0];
  EXPECT_EQ(saved["name"], "Resume las novedades de la semana en el mundo de la energía ");
  ASSERT_EQ(saved["messages"].size(), 2u);
  const json& user = saved["messages"][0];
  // The user's message stays in the chat under an error status instead of being removed, which is
  // what lets a later send of the same text find and replace it.
  EXPECT_EQ(user["status"], "ERROR_NO_AUTO_RETRY");
  EXPECT_EQ(user["content"], message);
  EXPECT_EQ(user["continuation_objective"], message);
  EXPECT_EQ(user["attachments"], json::array());
  EXPECT_EQ(user["time"], kNow);
  EXPECT_EQ(user["request_routing"]["policy"], "kavro-desktop-native-router-r8-v1");
  // The chat's own model is overwritten with the one the router chose for this message, so the two
  // must agree whatever that choice was.
  EXPECT_EQ(saved["model"], user["request_routing"]["model"]);
  const json& failure = saved["messages"][1];
  EXPECT_EQ(failure["role"], "assistant");
  EXPECT_EQ(failure["verification"], "PARTIAL_OBSERVED_FAILURE");
  EXPECT_EQ(failure["error"], error);
  EXPECT_EQ(failure["content"], "No pude terminar esto: " + error +
                                    "\n\nLo que ya hice se conserva. Escribe «continúa» cuando quieras y retomo sin repetir nada.");
  // `failure` is const, and a const lookup requires the key to exist, so the record must hold an
  // explicit null here and not leave the key out.
  EXPECT_TRUE(failure["mission"].is_null());
  EXPECT_EQ(failure["process_started"], kNow);
  EXPECT_EQ(failure["processing_trace"]["routing"], user["request_routing"]);
  EXPECT_EQ(failure["processing_trace"]["runtime"], "KAVRO_NATIVE_TURN_RUNTIME");
  // A failed turn keeps a trace of four entries; the finished turn in the streaming test has
  // thirteen.
  EXPECT_EQ(failure["processing_trace"].size(), 4u);
  // New activity is appended, so the entry for this turn is the last one.
  const json& activity = store["activity"].back();
  EXPECT_EQ(activity["event"], "inference");
  EXPECT_EQ(activity["status"], "ERROR_NO_AUTO_RETRY");
  EXPECT_EQ(activity["error"], error);
  EXPECT_TRUE(activity["metadata"].is_null());
  EXPECT_EQ(store["chat_metadata"]["c1"]["workspace_started"], true);
}

// There are no credentials, so both sends are saved and then fail, each adding a user message and
// a failure record. For c1 the old message is replaced, giving 2 messages; for c2 the completed
// one stays in front, giving 1 + 2 = 3.
TEST_F(ChatHostTest, ResendingTheTextOfAnUnfinishedMessageReplacesIt) {
  // `time` is 1 in both old messages, so finding `kNow` at the same position proves that the
  // message there is the new one, although the text is identical.
  const json interrupted{{"content", "Resume esto"}, {"role", "user"}, {"status", "INTERRUPTED_NO_AUTO_RETRY"}, {"time", 1}};
  const json completed{{"content", "Resume esto"}, {"role", "user"}, {"status", "COMPLETE"}, {"time", 1}};
  write_store(consented({conversation("c1", {interrupted}), conversation("c2", {completed})}));
  auto run = run_host({send("c1", "c1", "Resume esto"), send("c2", "c2", "Resume esto")}, options());
  ASSERT_EQ(run.exit_code, 0);
  const json store = stored();
  // c1: the unfinished message gave way to the new one; c2 keeps its completed message.
  ASSERT_EQ(store["conversations"][0]["messages"].size(), 2u);
  EXPECT_EQ(store["conversations"][0]["messages"][0]["time"], kNow);
  EXPECT_EQ(store["conversations"][0]["messages"][0]["status"], "ERROR_NO_AUTO_RETRY");
  ASSERT_EQ(store["conversations"][1]["messages"].size(), 3u);
  EXPECT_EQ(store["conversations"][1]["messages"][0], completed);
}

TEST_F(ChatHostTest, AContextOverTheLimitOrAFailedSaveLeavesTheStoreAsItWas) {
  // One stored message of 24,000,000 bytes: its content alone passes the request's size limit.
  std::vector<json> messages{json{{"content", std::string(24'000'000, 'a')}, {"role", "user"}, {"status", "COMPLETE"}},
                             json{{"content", "Hecho"}, {"role", "assistant"}}};
  write_store(consented({conversation("big", messages), conversation("c1", {})}));
  HostSession host(options());
  // The state is compared through the host's own snapshot, so a message that was never saved but
  // still shows up in its answers would be noticed. Waiting for this answer also makes sure the
  // host has started before the blocking folder is created below.
  const json before = host.call(host_request("before", "vertex_snapshot"))["ok"];
  // A folder with content under the pending name fails the save (one left before the start would
  // have been moved aside).
  std::filesystem::create_directories(store_folder() / "gateway-r7.pending" / "held");
  EXPECT_EQ(host.call(send("big", "big", "Sigue"))["error"], "Contexto demasiado grande; compacta antes de enviar.");
  // "Hola" itself is acceptable, and the chat is empty, so the only thing that can refuse this
  // send is the save.
  EXPECT_EQ(host.call(send("save", "c1", "Hola"))["error"],
            "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar");
  EXPECT_EQ(host.call(host_request("after", "vertex_snapshot"))["ok"], before);
  // Both refused turns must have released their chats, including the one that got as far as
  // saving.
  EXPECT_EQ(host.call(host_request("running", "vertex_running"))["ok"], json::array());
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ChatHostTest, AtMostFiveChatsRunAndOneTurnPerChat) {
  peers::CloudFake fake(configured_identity().principal);
  write_credentials();
  std::vector<records::Conversation> chats;
  // Six chats for a limit of five: c1 to c5 are kept busy and c6 is the one turned away.
  for (int i = 1; i <= 6; ++i) chats.push_back(conversation("c" + std::to_string(i), {}));
  write_store(consented(chats));
  // Every token answer is held back, so the turns stay at their access token until stopped.
  for (int i = 0; i < 5; ++i) {
    auto held = peers::ScriptedAnswer::json(200, R"({"access_token":"t","expires_in":3600})");
    // The delay must outlast the wait for all five turns to show as running, which sleeps at most
    // 200 × 20 ms = 4 s. With a shorter delay some turns could move past their token before the
    // stop.
    held.head_delay = std::chrono::milliseconds(6000);
    fake.peer().enqueue("token", held);
  }
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  // `host.send` does not wait for an answer, unlike `host.call`. Using `call` here would block on
  // the first turn and never have five at once.
  for (int i = 1; i <= 5; ++i) host.send(send("s" + std::to_string(i), "c" + std::to_string(i), "Hola número " + std::to_string(i)));
  json running;
  // The turns start on their own schedule, so the list is polled until it holds five. If it never
  // does, the loop ends and the comparison below fails with the ids that were found.
  for (int attempt = 0; attempt < 200; ++attempt) {
    running = host.call(host_request("r" + std::to_string(attempt), "vertex_running"))["ok"];
    if (running.size() == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> ids = running.get<std::vector<std::string>>();
  // Sorted first because the order in which the turns started is not fixed.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));
  EXPECT_EQ(host.call(send("sixth", "c6", "Hola"))["error"], "Ya hay 5 chats trabajando");
  // All five places are taken here as well, yet c1 gets the text about its own turn: that check
  // comes before the limit.
  EXPECT_EQ(host.call(send("again", "c1", "Otra"))["error"], "Ya hay una respuesta en curso en este chat");
  // A null id names no chat and so stops all of them; the stop test further down passes an id to
  // stop just one.
  EXPECT_EQ(host.call(host_request("stop", "vertex_cancel", {{"id", nullptr}}))["ok"], nullptr);
  for (int i = 1; i <= 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    // The stopped turns may answer in any order, so each answer is looked up by its id. Event
    // lines carry no id, and the empty default keeps them from matching.
    const json answer = host.wait_line([&](const json& line) { return line.value("id", "") == id; });
    EXPECT_EQ(answer["error"], "Generación detenida; el proveedor puede contabilizar el uso ya procesado.") << id;
  }
  EXPECT_EQ(host.call(host_request("after", "vertex_running"))["ok"], json::array());
  EXPECT_EQ(host.finish(), 0);
  const json store = stored();
  for (int i = 0; i < 5; ++i) {
    const json& messages = store["conversations"][i]["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["content"], "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.");
  }
  // The refused sixth send must not leave its message behind.
  EXPECT_TRUE(store["conversations"][5]["messages"].empty());
}

// A stop whose arguments are not an object is refused before any command reads them: read as
// naming no chat, it would stop every running chat.
TEST_F(ChatHostTest, AStopWhoseArgumentsAreNotAnObjectIsRefusedAndStopsNoChat) {
  peers::CloudFake fake(configured_identity().principal);
  write_credentials();
  write_store(consented({conversation("c1", {})}));
  // The token answer is held back while the stops arrive; then the turn goes on to its answer.
  auto held = peers::ScriptedAnswer::json(200, R"({"access_token":"t","expires_in":3600})");
  // Long enough for the turn to be seen running and for the eight refused stops to arrive before
  // it receives its token and moves on.
  held.head_delay = std::chrono::milliseconds(2000);
  fake.peer().enqueue("token", held);
  // The "STOP" here is the model's finish reason for a complete answer and has nothing to do with
  // the stop commands under test.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Aquí sigo.")}, "STOP", 10)}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  host.send(send("send", "c1", "Hola"));
  json running;
  // `running` begins as null, so the loop asks at least once; it ends as soon as the list is
  // exactly c1.
  for (int attempt = 0; attempt < 200 && running != json::array({"c1"}); ++attempt) {
    running = host.call(host_request("r" + std::to_string(attempt), "vertex_running"))["ok"];
    if (running != json::array({"c1"})) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Must end the test on failure: with no turn running, refused stops would prove nothing about
  // leaving it alone.
  ASSERT_EQ(running, json::array({"c1"}));

  // Each pair holds the arguments and how the error describes them. Scalars are named with their
  // value, as in "integer `42`", while a list is only called "sequence". The list naming c1 is
  // refused too, although it contains a real chat id, and so is an explicit null.
  const std::vector<std::pair<json, std::string>> values{{42, "integer `42`"},
                                                         {json::array({"c1"}), "sequence"},
                                                         {"c1", "string \"c1\""},
                                                         {nullptr, "null"}};
  for (const std::string command : {"vertex_cancel", "agent_stop"}) {
    for (const auto& [args, found] : values) {
      // The id joins the command and its arguments, such as `vertex_cancel 42`, so all 2 × 4
      // requests have different ids. The whole answer is compared, which rules out an `ok` next to
      // the error.
      const json answer = host.call(json{{"id", command + " " + args.dump()}, {"cmd", command}, {"args", args}});
      EXPECT_EQ(answer, (json{{"id", command + " " + args.dump()},
                              {"error", "invalid IPC message: args invalid type: " + found + ", expected a map"}}));
    }
  }
  // The proof that no stop took effect: the turn begun before them still ends with the model's
  // full text and not with a stop error.
  const json answer = host.wait_line([](const json& line) { return line.value("id", "") == "send"; });
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Aquí sigo.");
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ChatHostTest, ASentMessageStreamsItsAnswerAndTheTurnIsStored) {
  peers::CloudFake fake(configured_identity().principal);
  write_credentials();
  write_store(consented({conversation("c1", {})}));
  // Two pieces, with the finish reason and token count only on the last. No token answer is
  // queued, so the fake hands out its default one, which the authorization header is compared with
  // below.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("La fotosíntesis convierte ")}),
                                                       peers::model_chunk({peers::text_part("luz en energía química.")},
                                                                          "STOP", 321)}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  const json answer = host.call(send("send", "c1", "¿Qué es la fotosíntesis?"));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(host.call(host_request("running", "vertex_running"))["ok"], json::array());
  EXPECT_EQ(host.finish(), 0);

  const json& record = answer["ok"];
  EXPECT_EQ(record["content"], "La fotosíntesis convierte luz en energía química.");
  EXPECT_EQ(record["processing_trace"]["runtime"], "KAVRO_NATIVE_TURN_RUNTIME");
  EXPECT_EQ(record["processing_trace"].size(), 13u);
  std::string streamed;
  // The host's lines mix command answers and events, so they are filtered by channel, and events
  // without text are skipped. Joined in order, the pieces must give exactly the final content.
  for (const json& line : host.lines()) {
    if (line.value("channel", "") == "ev" && line["message"].contains("text")) streamed += line["message"]["text"].get<std::string>();
  }
  EXPECT_EQ(streamed, "La fotosíntesis convierte luz en energía química.");

  // The request carried the message, the focus text and the mode sentence, with the fake's token.
  // (A second call, when there is one, is the memory map's background refresh after the turn.)
  ASSERT_GE(fake.peer().received("generate").size(), 1u);
  // The first generate request belongs to the turn itself; a background one can only come after
  // it.
  const peers::ReceivedRequest request = fake.peer().received("generate")[0];
  EXPECT_EQ(request.header("authorization"), "Bearer " + peers::CloudFake::default_token(1));
  const json body = json::parse(request.body);
  // The last entry of `contents` is the current user turn. Its parts have a fixed order: the
  // message exactly as typed, then the focus, then the mode.
  const json& parts = body["contents"].back()["parts"];
  EXPECT_EQ(parts[0]["text"], "¿Qué es la fotosíntesis?");
  EXPECT_TRUE(parts[1]["text"].get<std::string>().starts_with("Foco operativo vigente del runtime KAVRO: ¿Qué es la fotosíntesis?"));
  EXPECT_TRUE(parts[2]["text"].get<std::string>().starts_with("Estás en modo Chat: "));

  const json store = stored();
  const json& messages = store["conversations"][0]["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["status"], "COMPLETE");
  // The record returned to the window and the one in the store must be identical, so a window can
  // use the answer without reading the store again.
  EXPECT_EQ(messages[1], record);
  EXPECT_EQ(store["activity"].back()["status"], "GENERATED_UNVERIFIED");
  // The access token is never written anywhere.
  EXPECT_EQ(read(store_file()).find(peers::CloudFake::default_token(1)), std::string::npos);
}

TEST_F(ChatHostTest, AWindowThatReadsTheStoreAfterATurnIsAnsweredWithoutTheRecordAndGetsTheTextOnce) {
  struct Case {
    json record;  // the `record` argument; absent when null
    bool whole;   // the answer carries the turn's record
  };
  // An absent `record` behaves like true. Only an explicit false trims the answer to an empty
  // object.
  const Case cases[] = {{json(), true}, {true, true}, {false, false}};
  for (const Case& c : cases) {
    // Each case starts over with its own fake and a rewritten store in the same HOME. The previous
    // host has already finished, so it cannot write over the new file.
    peers::CloudFake fake(configured_identity().principal);
    write_credentials();
    write_store(consented({conversation("c1", {})}));
    fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Dos y ")}),
                                                         peers::model_chunk({peers::text_part("dos: cuatro.")}, "STOP", 12)}));
    HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
    json request = send("send", "c1", "¿Dos y dos?");
    // A null case leaves the key out entirely, so what is tested is a missing argument and not a
    // null one.
    if (!c.record.is_null()) request["args"]["record"] = c.record;
    const json answer = host.call(request);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(host.finish(), 0);
    const json store = stored();
    ASSERT_EQ(store["conversations"][0]["messages"].size(), 2u) << c.record;
    const json& kept = store["conversations"][0]["messages"][1];
    EXPECT_EQ(kept["content"], "Dos y dos: cuatro.");
    // Whatever the answer carries, the stored message is complete: `record` changes what the
    // window is sent, not what is saved.
    EXPECT_EQ(answer["ok"], c.whole ? kept : json::object()) << c.record;
    // The streamed words are the whole answer: the window is not sent it again at the end.
    std::string streamed;
    for (const json& line : host.lines()) {
      if (line.value("channel", "") != "ev") continue;
      EXPECT_FALSE(line["message"].contains("stream_replace")) << line.dump();
      if (line["message"].contains("text")) streamed += line["message"]["text"].get<std::string>();
    }
    EXPECT_EQ(streamed, "Dos y dos: cuatro.");
  }
}

TEST_F(ChatHostTest, AQuestionOfTheModelWaitsForItsAnswerAndTheAnswerContinuesTheTurn) {
  peers::CloudFake fake(configured_identity().principal);
  write_credentials();
  write_store(consented({conversation("c1", {})}));
  // `recommended` is a position in `options`, so 0 points to "Tren".
  const json question{{"prompt", "¿Prefieres tren o avión?"}, {"options", {"Tren", "Avión"}}, {"recommended", 0}};
  // The model's reply is a call to `kavro_question` with no text, which ends the turn as a pending
  // question instead of a finished answer.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::call_part("kavro_question", question)}, "STOP", 50)}));
  // (The memory map's background refresh after the first turn may call the service meanwhile.)
  fake.peer().enqueue_matching("generate", peers::body_contains("Respuesta humana a la aclaración"),
                               peers::model_stream({peers::model_chunk({peers::text_part("Reservo el tren.")}, "STOP", 60)}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  const json asked = host.call(send("send", "c1", "Planifica mi viaje a Madrid"));
  ASSERT_TRUE(asked.contains("ok")) << asked.dump();
  EXPECT_EQ(asked["ok"]["verification"], "PENDING_USER_INPUT");
  // Index 1 is the question, since the user's message is at 0. The continuation streams on its own
  // channel, separate from the first turn's.
  const json answered = host.call(host_request("answer", "vertex_answer",
                                       {{"id", "c1"}, {"index", 1}, {"answer", "Tren"}, {"onEvent", {{"$channel", "ev2"}}}}));
  ASSERT_TRUE(answered.contains("ok")) << answered.dump();
  EXPECT_EQ(answered["ok"]["content"], "Reservo el tren.");
  // By now the reply and the new answer have been added, making index 3 the last, so answering
  // index 1 again is refused and cannot start a second continuation.
  EXPECT_EQ(host.call(host_request("again", "vertex_answer", {{"id", "c1"}, {"index", 1}, {"answer", "Avión"}, {"onEvent", {{"$channel", "ev3"}}}}))["error"],
            "La pregunta ya no es el último mensaje");
  EXPECT_EQ(host.finish(), 0);

  // The continuation's request ends with the objective and the answer, granting nothing.
  json body;
  // The continuation is found by its text instead of by position, because a background request may
  // have come in between.
  for (const auto& request : fake.peer().received("generate")) {
    if (request.body.find("Respuesta humana") != std::string::npos) body = json::parse(request.body);
  }
  ASSERT_TRUE(body.is_object());
  bool continued = false;
  for (const json& part : body["contents"].back()["parts"]) {
    continued = continued || part["text"] == "Continuación interna de la misión original tras decisión humana registrada; "
                                             "no es un mensaje nuevo del usuario. Objetivo: Planifica mi viaje a Madrid\n"
                                             "Respuesta humana a la aclaración: Tren. Esta respuesta no concede permisos ni "
                                             "modifica el alcance.";
  }
  EXPECT_TRUE(continued) << body["contents"].back().dump();
  // Held by value: a reference into the temporary that `stored()` returns would dangle. The order
  // is the user's message, the question, the human reply and the final answer.
  const json messages = stored()["conversations"][0]["messages"];
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1]["question"]["status"], "ANSWERED");
  EXPECT_EQ(messages[1]["verification"], "QUESTION_ANSWERED");
  // The reply points back to its question by message index, here 1.
  EXPECT_EQ(messages[2]["reply_to_question"], 1);
  EXPECT_EQ(messages[3]["content"], "Reservo el tren.");
}

// Whether the fake cloud was asked a generate request that holds `text`.
bool asked_about(const peers::CloudFake& fake, std::string_view text) {
  // Kept in a local so that `begin` and `end` belong to the same list.
  const auto received = fake.peer().received("generate");
  return std::any_of(received.begin(), received.end(), [&](const auto& request) { return request.body.find(text) != std::string::npos; });
}

// "Detener" while an answer streams. A plain chat answer keeps the words already streamed as the
// stored answer, marked as stopped, and the next turn ("continúa") sends them as the model's part
// of the context, after the question they answer. A stop before any word keeps the stop text, as
// before, and that text is what the next turn sends.
TEST_F(ChatHostTest, AStopKeepsTheWordsAPlainAnswerStreamedAndTheNextTurnSendsThemAsTheModels) {
  struct Case {
    const char* chat;
    const char* question;
    bool kept;  // some words streamed before the stop
  };
  // Both cases share one fake and one host, so the questions must differ: the scripted streams are
  // matched by the question found in the request body.
  const Case cases[] = {{"words", "Cuéntame una historia larga", true}, {"none", "Cuéntame una leyenda larga", false}};
  peers::CloudFake fake(configured_identity().principal);
  write_credentials();
  write_store(consented({conversation("words", {}), conversation("none", {})}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    const Case& c = cases[at];
    SCOPED_TRACE(c.chat);
    const std::string id(c.chat);
    const std::string channel = id + "-ev";
    std::vector<json> events;
    // Forty pieces at 100 ms apart take about 4 s, which leaves ample time for a stop sent after
    // the third piece to arrive before "fin".
    for (int i = 0; i < 40; ++i) events.push_back(peers::model_chunk({peers::text_part("parte " + std::to_string(i) + " ")}));
    events.push_back(peers::model_chunk({peers::text_part("fin")}, "STOP", 10));
    peers::ScriptedAnswer stream = peers::model_stream(events, std::chrono::milliseconds(100));
    // Without words, the answer's head never comes before the stop (the peer's end cuts the wait).
    if (!c.kept) stream = peers::delayed(std::move(stream), std::chrono::minutes(2));
    fake.peer().enqueue_matching("generate", peers::body_contains(c.question), std::move(stream));
    // The returned position is passed to the waits below, so they look only at lines from this
    // send onwards.
    const std::size_t from = host.send(send(id, id, c.question, channel));
    if (c.kept) {
      // Three pieces shown, then the stop.
      host.wait_line([&](const json& line) { return line.value("channel", "") == channel && line["message"].value("text", "") == "parte 2 "; },
                     from);
    } else {
      // The question sent, its answer not begun, then the stop.
      for (int attempt = 0; attempt < 500 && !asked_about(fake, c.question); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(asked_about(fake, c.question));
    }
    // Names the one chat to stop, and is answered with null whether or not any words had been
    // streamed.
    EXPECT_EQ(host.call(host_request(id + "-stop", "vertex_cancel", {{"id", id}}))["ok"], nullptr);
    const json answer = host.wait_line([&](const json& line) { return line.value("id", "") == id; }, from);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    // ("Google" or "el proveedor", as the stop met the stream between two pieces or waiting for one.)
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Generación detenida; ")) << answer.dump();
    // More than three pieces may have gone out before the stop took hold, so the text actually
    // streamed is collected and becomes the expected stored answer, instead of a fixed string.
    std::string streamed;
    for (const json& line : host.lines()) {
      if (line.value("channel", "") == channel && line["message"].contains("text")) streamed += line["message"]["text"].get<std::string>();
    }
    if (c.kept) {
      ASSERT_TRUE(streamed.starts_with("parte 0 parte 1 parte 2 ")) << streamed;
      // The last piece never arriving shows that the stream was cut short and did not simply run
      // to its end.
      ASSERT_EQ(streamed.find("fin"), std::string::npos) << streamed;
    } else {
      ASSERT_EQ(streamed, "");
    }

    // `at` works as the chat's index because the store was written in the same order as `cases`.
    // The host is still running, so this reads what was saved by the time the stopped turn
    // answered.
    json messages = stored()["conversations"][at]["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["status"], "ERROR_NO_AUTO_RETRY");
    EXPECT_EQ(messages[1]["verification"], "PARTIAL_OBSERVED_FAILURE");
    const std::string answered =
        c.kept ? streamed : "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.";
    EXPECT_EQ(messages[1]["content"], answered);
    // The mark exists only when streamed words were kept; with the stop text the key is absent,
    // not false.
    EXPECT_EQ(messages[1].contains("stopped"), c.kept);
    if (c.kept) {
      EXPECT_EQ(messages[1]["stopped"], true);
    }

    // "continúa": the request holds the question, then the answer as the model's part, then the
    // person's message with the question as its objective.
    fake.peer().enqueue_matching("generate", peers::body_contains("La última petición humana es: continúa"),
                                 peers::model_stream({peers::model_chunk({peers::text_part("y así siguió.")}, "STOP", 30)}));
    // Counted before the next send, so the search below starts after the stopped turn's own
    // request.
    const std::size_t asked = fake.peer().received("generate").size();
    const json next = host.call(send(id + "-next", id, "continúa", channel + "2"));
    ASSERT_TRUE(next.contains("ok")) << next.dump();
    EXPECT_EQ(next["ok"]["content"], "y así siguió.");
    json body;
    const auto received = fake.peer().received("generate");
    // Stops at the first request holding the new message, as `body` is no longer null from then
    // on. Background requests in between are passed over.
    for (std::size_t i = asked; i < received.size() && body.is_null(); ++i) {
      if (received[i].body.find("La última petición humana es: continúa") != std::string::npos) body = json::parse(received[i].body);
    }
    ASSERT_TRUE(body.is_object());
    const json& contents = body["contents"];
    // Exactly three entries: the failed status of the first message does not keep it out of the
    // context, and the stopped answer is sent once, as the model's.
    ASSERT_EQ(contents.size(), 3u) << contents.dump();
    EXPECT_EQ(contents[0], (json{{"parts", {{{"text", c.question}}}}, {"role", "user"}}));
    EXPECT_EQ(contents[1], (json{{"parts", {{{"text", answered}}}}, {"role", "model"}}));
    EXPECT_EQ(contents[2]["role"], "user");
    EXPECT_EQ(contents[2]["parts"][0]["text"], "continúa");
    // The focus keeps the first question as the objective and mentions "continúa" only as the
    // latest request, so the model knows what it is meant to go on with.
    EXPECT_TRUE(contents[2]["parts"][1]["text"].get<std::string>().starts_with(
        std::string("Foco operativo vigente del runtime KAVRO: ") + c.question + ". La última petición humana es: continúa."))
        << contents[2]["parts"][1].dump();
    messages = stored()["conversations"][at]["messages"];
    ASSERT_EQ(messages.size(), 4u);
    // The continuation is added as a new message; the stopped answer at index 1 is neither
    // extended nor replaced.
    EXPECT_EQ(messages[1]["content"], answered);
    EXPECT_EQ(messages[3]["content"], "y así siguió.");
  }
  // Ended only after the loop, since both cases run in the same host.
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::vertex
