/*
 * Checks how vertex_manage changes chats and store-wide settings, how vertex_cancel raises stop
 * flags, and how json_message_if_assistant tells answers from other messages. ManageTest drives a
 * state loaded from a temporary folder: a test sends an action, then reads the result from the
 * answer, from a copy of the data or from the saved gateway-r7.json. Conditions that are awkward
 * to reach by actions, such as a running turn or a full log, are written into the state under its
 * lock. The clock stands still unless a test moves it, so times are compared exactly.
 */
#include "vertex/connection/conversation_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "cloud_fixture.hpp"
#include "vertex/store/store_file.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "support/poison.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using testing::kStartMs;
using testing::kTestIdentity;
using testing::PinnedClock;

constexpr std::string_view kWait = "Espera o detén la respuesta antes de cambiar el historial.";
constexpr std::string_view kKindText = "Elige Chat o Código antes del primer mensaje; inicia un chat nuevo para cambiar";

class ManageTest : public ::testing::Test {
 protected:
  // Sends one action and turns its answer into plain JSON, so that tests can index it and compare
  // it with literals; a refusal passes through as its text.
  std::expected<json, std::string> manage(std::string_view action, std::string_view id, std::string_view value = "") {
    auto answer = vertex_manage(state_, clock_, {.action = action, .id = id, .value = value});
    if (!answer) return std::unexpected(answer.error());
    return records::to_json_value(*answer).value();
  }
  // Gives an empty text when the action succeeds, so an expected refusal that does not come shows
  // up as a mismatch.
  std::string error_of(std::string_view action, std::string_view id, std::string_view value = "") {
    auto result = manage(action, id, value);
    return result ? std::string() : result.error();
  }
  json stored() { return json::parse(kavro::testing::read_store_file(temp_ / "gateway-r7.json")); }
  // Returns a copy, and the lock is given up when the statement ends. A test can therefore hold an
  // earlier copy and compare it with a later one.
  Data data() { return state_.lock()->data; }
  Conversation conversation(std::string_view id) {
    // The loop's reference to a member of the temporary keeps the whole copy alive until the loop
    // ends. An unknown id fails the test and yields an empty conversation, so the caller goes on
    // running.
    for (const auto& c : data().conversations) {
      if (c.id == id) return c;
    }
    ADD_FAILURE() << "no conversation " << id;
    return {};
  }
  // Appends straight to memory, with no save and no activity record, so the file does not hold
  // these messages until a later action saves. An unknown id adds nothing and reports nothing.
  void add_messages(std::string_view id, const json& messages) {
    auto lock = state_.lock();
    for (auto& c : lock->data.conversations) {
      if (c.id != id) continue;
      for (const auto& m : messages) c.messages.emplace_back(m);
    }
  }
  // A turn counts as running while its id has a flag in this map. Nothing here takes it out again,
  // so the chat stays busy for the rest of the test.
  void run_turn(const std::string& id) { state_.lock()->running[id] = std::make_shared<std::atomic<bool>>(false); }

  kavro::testing::TempDir temp_;
  PinnedClock clock_{kStartMs};
  // Loaded from temp_.path(), so it must stay declared after temp_: members are built in the order
  // of declaration and destroyed in reverse.
  VertexState state_{load_vertex_store(temp_.path(), kTestIdentity)};
};

TEST_F(ManageTest, NewMakesASelectedConversationWithItsStartingValuesAndRecordsIt) {
  auto answer = manage("new", "c1", "ignored");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["selected"], "c1");
  EXPECT_EQ((*answer)["conversations"][0],
            json::parse(R"({"id":"c1","name":"Nueva conversación","project":null,"model":"gemini-3.5-flash-lite",)"
                        R"("thinking":"MINIMAL","messages":[],"compacted":0,"summary":"","summary_hash":"",)"
                        R"("context_tokens":0,"compaction_tokens":0})"));
  EXPECT_EQ((*answer)["chat_metadata"]["c1"],
            json::parse(R"({"archived":false,"kind":"chat","pinned":false,"updated":1760000000000,"workspace_started":false})"));
  EXPECT_EQ((*answer)["activity"].back(),
            json::parse(R"({"conversation":"c1","event":"new","selection":null,"time":1760000000000})"));
  // The answer holds the whole store plus these keys, which are not written to the file. Without
  // them it must equal the saved JSON.
  json as_saved = *answer;
  for (const char* key : {"revision", "whole", "removed", "order", "tails", "rows"}) as_saved.erase(key);
  EXPECT_EQ(stored(), as_saved);

  EXPECT_TRUE(manage("new", "x").has_value());
  EXPECT_TRUE(manage("new", std::string(80, 'y')).has_value());
  // Lengths 1 and 80 were accepted above; 0 and 81 fall just outside, and "c1" is already taken.
  for (const std::string& id : {std::string(), std::string(81, 'z'), std::string("c1")}) {
    EXPECT_EQ(error_of("new", id), "ID inválido") << id.size();
  }
}

// Each change saved is told to the store's writer, as answered to the window that asked (whose
// answer holds the store); a refused one is not.
TEST_F(ManageTest, ASavedChangeIsToldAsAnsweredToItsCaller) {
  std::vector<std::pair<std::uint64_t, std::string>> heard;
  state_.lock()->writer->saved = [&heard](std::uint64_t number, const std::string& answered) { heard.emplace_back(number, answered); };
  ASSERT_TRUE(vertex_manage(state_, clock_, {.action = "new", .id = "c1"}, "chat-c1").has_value());
  ASSERT_TRUE(vertex_manage(state_, clock_, {.action = "rename", .id = "c1", .value = "Notas"}).has_value());
  EXPECT_EQ(vertex_manage(state_, clock_, {.action = "select", .id = "zz"}, "main").error(), "Conversación inexistente");
  // The numbers follow the saves: new is 1 and rename is 2. The refused select leaves no entry,
  // and a call that names no window is told with an empty name.
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "chat-c1"}, {2, ""}}));
}

TEST_F(ManageTest, SelectDeleteAndRenameFollowTheirRules) {
  ASSERT_TRUE(manage("new", "a").has_value());
  ASSERT_TRUE(manage("new", "b").has_value());
  EXPECT_EQ(error_of("select", "zz"), "Conversación inexistente");
  ASSERT_TRUE(manage("select", "a").has_value());
  EXPECT_EQ(data().selected, "a");

  {
    // Fills the folded texts for both chats first. Otherwise the search for "a" after its deletion
    // would find nothing even if delete had left the texts alone.
    auto store = state_.lock();
    store->folded.refresh(store->data.conversations);
  }
  const std::size_t records = data().activity.size();
  ASSERT_TRUE(manage("delete", "ghost").has_value());  // an unknown id still counts and is recorded
  EXPECT_EQ(data().activity.size(), records + 1);
  ASSERT_TRUE(manage("delete", "a").has_value());
  // The deleted chat was the selected one. The selection becomes empty and does not move to "b",
  // which still exists.
  EXPECT_EQ(data().selected, "");
  EXPECT_EQ(data().conversations.size(), 1u);
  EXPECT_FALSE(data().chat_metadata.contains("a"));
  // Nothing of the deleted chat is left among the texts kept folded for search.
  EXPECT_EQ(state_.lock()->folded.find("a"), nullptr);
  EXPECT_NE(state_.lock()->folded.find("b"), nullptr);

  EXPECT_EQ(error_of("rename", "a", "x"), "Conversación inexistente");
  EXPECT_TRUE(manage("rename", "b", std::string(240, 'n')).has_value());
  EXPECT_EQ(error_of("rename", "b", std::string(241, 'n')), "Nombre inválido");
  // A name made only of blanks is refused, and the no-break space and the ideographic space count
  // as blanks too. Leading blanks before real text are kept as typed, as the next rename shows.
  EXPECT_EQ(error_of("rename", "b", " \t\u00a0\u3000"), "Nombre inválido");
  ASSERT_TRUE(manage("rename", "b", "  Plan de viaje").has_value());
  EXPECT_EQ(conversation("b").name, "  Plan de viaje");

  EXPECT_EQ(error_of("project", "b", std::string(81, 'p')), "Proyecto inválido");
  ASSERT_TRUE(manage("project", "b", "Casa").has_value());
  EXPECT_EQ(conversation("b").project, "Casa");
  // An empty value takes the chat out of its project, which is no value in memory and null in the
  // file.
  ASSERT_TRUE(manage("project", "b", "").has_value());
  EXPECT_EQ(conversation("b").project, std::nullopt);
  EXPECT_TRUE(stored()["conversations"][0]["project"].is_null());
}

TEST_F(ManageTest, ModelAndThinkingPassTheCatalogue) {
  ASSERT_TRUE(manage("new", "c").has_value());
  ASSERT_TRUE(manage("model", "c", "gemini-3.5-flash-lite").has_value());
  EXPECT_EQ(conversation("c").thinking, "MINIMAL");
  auto answer = manage("model", "c", "automatic");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(conversation("c").model, "automatic");
  // The new chat began at MINIMAL, which is refused for models other than Flash-Lite. Moving to
  // "automatic" therefore raises the level to LOW instead of keeping a pair that could not be
  // chosen.
  EXPECT_EQ(conversation("c").thinking, "LOW");
  EXPECT_EQ((*answer)["activity"].back()["selection"], "automatic");

  ASSERT_TRUE(manage("model", "c", "gemini-3.7-flash").has_value());
  EXPECT_EQ(error_of("thinking", "c", "MINIMAL"), "Rápido solo está disponible con Gemini Flash-Lite");
  EXPECT_EQ(conversation("c").thinking, "LOW");
  EXPECT_EQ(error_of("model", "c", "gemini-3.5-flash"), "Modelo fuera del catálogo R6");
  // Levels are matched by exact case: "low" is refused although LOW is a level.
  EXPECT_EQ(error_of("thinking", "c", "low"), "Nivel de razonamiento no compatible");
  ASSERT_TRUE(manage("thinking", "c", "HIGH").has_value());
  EXPECT_EQ(data().activity.back()->at("selection"), "HIGH");
  EXPECT_EQ(error_of("model", "none", "automatic"), "Conversación inexistente");
}

TEST_F(ManageTest, KindPinAndArchiveMarks) {
  ASSERT_TRUE(manage("new", "c").has_value());
  clock_.advance(7);
  ASSERT_TRUE(manage("kind", "c", "code").has_value());
  EXPECT_EQ(*data().chat_metadata.at("c"),
            json::parse(R"({"archived":false,"kind":"code","pinned":false,"updated":1760000000007,"workspace_started":false})"));
  EXPECT_EQ(error_of("kind", "c", "other"), kKindText);
  // The text has 79 characters, but size() counts bytes and the accented letter takes two in
  // UTF-8, which makes 80.
  EXPECT_EQ(kKindText.size(), 80u);
  add_messages("c", json::array({{{"role", "user"}, {"content", "hola"}}}));
  // The same change of kind worked while the chat was empty. One message fixes the kind, and the
  // refusal reads the same as for an unknown kind.
  EXPECT_EQ(error_of("kind", "c", "chat"), kKindText);

  EXPECT_EQ(error_of("pin", "c", "yes"), "Preferencia inválida");
  EXPECT_EQ(error_of("archive", "c", "TRUE"), "Preferencia inválida");
  EXPECT_EQ(error_of("pin", "zz", "true"), "Conversación inexistente");
  ASSERT_TRUE(manage("pin", "c", "true").has_value());
  ASSERT_TRUE(manage("archive", "c", "true").has_value());
  EXPECT_EQ(data().chat_metadata.at("c")->at("pinned"), true);
  EXPECT_EQ(data().chat_metadata.at("c")->at("archived"), true);

  // A missing entry is made on first use; a null one counts as empty.
  {
    auto lock = state_.lock();
    lock->data.chat_metadata.erase("c");
  }
  ASSERT_TRUE(manage("pin", "c", "false").has_value());
  // The entry is rebuilt from defaults, so the kind is "chat" again although it was "code" before
  // the erase, and workspace_started is absent.
  EXPECT_EQ(*data().chat_metadata.at("c"),
            json::parse(R"({"archived":false,"kind":"chat","pinned":false,"updated":1760000000007})"));
  state_.lock()->data.chat_metadata["c"] = JsonValue(nullptr);
  ASSERT_TRUE(manage("archive", "c", "true").has_value());
  // A null entry, unlike a missing one, gets no defaults: it ends up with only the mark that was
  // set and the time.
  EXPECT_EQ(*data().chat_metadata.at("c"), json::parse(R"({"archived":true,"updated":1760000000007})"));
}

TEST_F(ManageTest, RetainAndDisconnectAreStoreWide) {
  // "TRUE" is accepted here and means off, because only the exact text "true" turns retain on. Pin
  // and archive refuse the same spelling.
  ASSERT_TRUE(manage("retain", "", "TRUE").has_value());
  EXPECT_FALSE(data().retain);
  ASSERT_TRUE(manage("retain", "", "true").has_value());
  EXPECT_TRUE(data().retain);
  // Set by hand so that disconnect has a consent to withdraw. The id it gets names no chat and
  // does not matter, and the principal stays.
  state_.lock()->data.consent = true;
  ASSERT_TRUE(manage("disconnect", "anything").has_value());
  EXPECT_FALSE(data().consent);
  EXPECT_EQ(data().principal, kTestIdentity.principal);
  EXPECT_EQ(error_of("Disconnect", ""), "Acción no permitida");
}

TEST_F(ManageTest, ForkCopiesTheContextUpToTheChosenMessage) {
  ASSERT_TRUE(manage("new", "src").has_value());
  ASSERT_TRUE(manage("kind", "src", "code").has_value());
  ASSERT_TRUE(manage("rename", "src", std::string(99, 'a') + "ñé").has_value());
  ASSERT_TRUE(manage("project", "src", "P").has_value());
  // Each message tests one rule of the copy: the tool message is left out, artifact_content takes
  // the place of content, and the last one lies past the chosen index.
  add_messages("src", json::array({{{"role", "user"}, {"content", "pregunta"}},
                                   {{"role", "tool"}, {"content", "x"}},
                                   {{"role", "assistant"}, {"content", "c"}, {"artifact_content", "documento"}, {"usage", 1}},
                                   {{"role", "user"}, {"content", "después"}}}));
  struct Case {
    std::string value;
    std::string error;
  };
  // Text after the object is refused, and so is 1.0, since the index must be a JSON integer. With
  // four messages the last valid index is 3, so 4 is outside. An id with a space and an id already
  // in use share one error.
  const Case refused[] = {
      {"{", "Continuación inválida"},
      {R"({"new_id":"n","index":0} x)", "Continuación inválida"},
      {R"([1])", "ID de continuación requerido"},
      {R"({"new_id":5,"index":0})", "ID de continuación requerido"},
      {R"({"new_id":"n"})", "Mensaje de origen requerido"},
      {R"({"new_id":"n","index":1.0})", "Mensaje de origen requerido"},
      {R"({"new_id":"n","index":-1})", "Mensaje de origen requerido"},
      {R"({"new_id":"a b","index":0})", "ID o límite de conversaciones inválido"},
      {R"({"new_id":"src","index":0})", "ID o límite de conversaciones inválido"},
      {R"({"new_id":"n","index":4})", "Mensaje fuera de la conversación"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of("fork", "src", c.value), c.error) << c.value;
  EXPECT_EQ(error_of("fork", "missing", R"({"new_id":"n","index":0})"), "Conversación inexistente");

  ASSERT_TRUE(manage("fork", "src", R"( {"new_id":"n-1.b_c","index":2} )").has_value());
  const Conversation fork = conversation("n-1.b_c");
  EXPECT_EQ(data().selected, "n-1.b_c");
  // The source name has 101 characters: 99 times "a", then "ñ" and "é". The fork keeps the first
  // 100, so "é" is dropped and "ñ" stays whole, which a cut at 100 bytes would have split. The
  // suffix comes after that cut.
  EXPECT_EQ(fork.name, std::string(98, 'a') + "añ · continuación");
  EXPECT_EQ(fork.project, "P");
  EXPECT_EQ(fork.model, "gemini-3.5-flash-lite");
  // Index 2 is included, so three messages are considered and two remain without the tool one.
  // Copies keep only role and text, and gain a status; the answer's usage is dropped.
  ASSERT_EQ(fork.messages.size(), 2u);
  EXPECT_EQ(*fork.messages[0], json::parse(R"({"content":"pregunta","role":"user","status":"COPIED_CONTEXT_NO_AUTHORITY"})"));
  EXPECT_EQ(*fork.messages[1], json::parse(R"({"content":"documento","role":"assistant","status":"COPIED_CONTEXT_NO_AUTHORITY"})"));
  EXPECT_EQ(data().chat_metadata.at("n-1.b_c")->at("kind"), "code");

  // These become indexes 4 and 5: one content that is not text, and one of 256 KiB plus one byte.
  add_messages("src", json::array({{{"role", "user"}, {"content", 3}}, {{"role", "user"}, {"content", std::string(262'145, 'x')}}}));
  EXPECT_EQ(error_of("fork", "src", R"({"new_id":"m","index":4})"), "Contenido de origen inválido");
  {
    auto lock = state_.lock();
    // Puts valid text at index 4, or the next fork would stop there again and never reach the
    // oversized message. The source is still the first conversation, since the fork was added
    // behind it.
    lock->data.conversations[0].messages.edit(4) = records::JsonTextValue(json{{"role", "user"}, {"content", "ok"}});
  }
  EXPECT_EQ(error_of("fork", "src", R"({"new_id":"m","index":5})"), "Contenido de continuación fuera de límites");
}

TEST_F(ManageTest, OnlyForkIsHeldToFiveHundredConversations) {
  {
    auto lock = state_.lock();
    for (int i = 0; i < 500; ++i) {
      Conversation c;
      c.id = "c" + std::to_string(i);
      // The message makes index 0 of "c0" a valid origin, so the fork below can only be refused
      // for the number of chats. The ids run from c0 to c499, which leaves "c500" free for new.
      c.messages.emplace_back(json{{"role", "user"}, {"content", "x"}});
      lock->data.conversations.push_back(std::move(c));
    }
  }
  EXPECT_EQ(error_of("fork", "c0", R"({"new_id":"n","index":0})"), "ID o límite de conversaciones inválido");
  EXPECT_TRUE(manage("new", "c500").has_value());
}

TEST_F(ManageTest, FeedbackMarksOnlyAnswers) {
  ASSERT_TRUE(manage("new", "c").has_value());
  add_messages("c", json::array({{{"role", "user"}, {"content", "q"}}, {{"role", "assistant"}, {"content", "a"}}}));
  struct Case {
    std::string value;
    std::string error;
  };
  // The chat has two messages, and only index 1 is an answer. Index 0 is the user's question and
  // index 2 is past the end, yet both give the same error, as an unknown chat does.
  const Case refused[] = {
      {"nope", "Valoración inválida"},
      {R"({"vote":"up"})", "Mensaje requerido"},
      {R"({"index":1.0,"vote":"up"})", "Mensaje requerido"},
      {R"({"index":-1,"vote":"up"})", "Mensaje requerido"},
      {R"({"index":1})", "Valoración requerida"},
      {R"({"index":1,"vote":1})", "Valoración requerida"},
      {R"({"index":1,"vote":"meh"})", "Valoración inválida"},
      {R"({"index":0,"vote":"up"})", "Respuesta inexistente"},
      {R"({"index":2,"vote":"up"})", "Respuesta inexistente"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of("feedback", "c", c.value), c.error) << c.value;
  EXPECT_EQ(error_of("feedback", "zz", R"({"index":1,"vote":"up"})"), "Respuesta inexistente");

  ASSERT_TRUE(manage("feedback", "c", R"({"index":1,"vote":"down"})").has_value());
  EXPECT_EQ(conversation("c").messages[1]->at("feedback"),
            json::parse(R"({"at":1760000000000,"scope":"LOCAL_ONLY_NOT_PROVIDER_TRAINING","vote":"down"})"));
  ASSERT_TRUE(manage("feedback", "c", R"({"index":1,"vote":"none"})").has_value());
  // Voting "none" leaves the key in place with null, so code that reads feedback must expect null
  // as well as an object.
  EXPECT_TRUE(conversation("c").messages[1]->contains("feedback"));
  EXPECT_TRUE(conversation("c").messages[1]->at("feedback").is_null());
}

TEST_F(ManageTest, RunningTurnsHoldBackTheActionsThatRewriteHistory) {
  ASSERT_TRUE(manage("new", "a").has_value());
  ASSERT_TRUE(manage("new", "b").has_value());
  run_turn("a");
  EXPECT_EQ(error_of("rename", "a", "x"), kWait);
  // For a busy chat the wait is reported before the action name is judged; the same unknown action
  // on the idle "b" gets its own error.
  EXPECT_EQ(error_of("unknown", "a"), kWait);
  EXPECT_EQ(error_of("unknown", "b"), "Acción no permitida");
  EXPECT_TRUE(manage("rename", "b", "x").has_value());
  EXPECT_TRUE(manage("pin", "a", "true").has_value());
  EXPECT_TRUE(manage("select", "a").has_value());
  // Retain and disconnect concern the whole store, so the turn in "a" holds them back even when
  // the id is the idle "b" or names no chat.
  EXPECT_EQ(error_of("retain", "b", "false"), kWait);
  EXPECT_EQ(error_of("disconnect", "zz"), kWait);
}

TEST_F(ManageTest, AFailedSaveUndoesTheActionAndItsRecord) {
  ASSERT_TRUE(manage("new", "a").has_value());
  const Data before = data();
  // The first action saved a regular file under this name, and it has to go before a folder can
  // take its place.
  std::filesystem::remove(temp_ / "gateway-r7.json");
  std::filesystem::create_directory(temp_ / "gateway-r7.json");
  kavro::testing::write_file(temp_ / "gateway-r7.json" / "x", "");
  EXPECT_EQ(error_of("rename", "a", "nuevo"), "No se pudo confirmar historial");
  // Compares all the data, so both the old name and the activity log without the failed rename
  // must be back.
  EXPECT_EQ(data(), before);
}

TEST_F(ManageTest, TheActivityLogStaysAtOneThousand) {
  {
    auto lock = state_.lock();
    // The entries are the numbers 0 to 999, which fills the log. The record of "new" would be the
    // 1001st, so the oldest, 0, is dropped and 1 becomes the first.
    for (int i = 0; i < 1000; ++i) lock->data.activity.emplace_back(json(i));
  }
  ASSERT_TRUE(manage("new", "a").has_value());
  EXPECT_EQ(data().activity.size(), 1000u);
  EXPECT_EQ(*data().activity.front(), 1);
}

TEST(ManageGates, AnUnreadableStoreOrABusyLockRefusesEveryActionFirst) {
  kavro::testing::TempDir temp;
  kavro::testing::write_file(temp / "gateway-r7.json", "[");
  VertexState unreadable(load_vertex_store(temp.path(), kTestIdentity));
  // A turn is marked as running on the same chat, so the expected text also shows that the
  // unreadable store is reported ahead of the wait. "nonsense" does the same for the check of the
  // action name.
  unreadable.lock()->running["a"] = std::make_shared<std::atomic<bool>>(false);
  PinnedClock clock(kStartMs);
  for (const char* action : {"new", "rename", "retain", "nonsense"}) {
    EXPECT_EQ(vertex_manage(unreadable, clock, {.action = action, .id = "a", .value = "x"}).error(),
              "Historial ilegible: se preservó el archivo original; envío deshabilitado.")
        << action;
  }
  EXPECT_EQ(kavro::testing::read_store_file(temp / "gateway-r7.json"), "[");

  VertexState busy(VertexStore{});
  kavro::testing::poison(busy);
  EXPECT_EQ(vertex_manage(busy, clock, {.action = "new", .id = "a"}).error(), "Estado ocupado");
}

TEST(Cancel, RaisesTheSpeechFlagFirstThenTheTurns) {
  VertexState state(VertexStore{});
  auto a = std::make_shared<std::atomic<bool>>(false);
  auto b = std::make_shared<std::atomic<bool>>(false);
  state.lock()->running = {{"a", a}, {"b", b}};
  std::atomic<bool> speech{false};

  // An id with no running turn is not an error: the speech flag goes up and both turns carry on.
  ASSERT_TRUE(vertex_cancel(state, &speech, std::string("zz")).has_value());
  EXPECT_TRUE(speech);
  EXPECT_FALSE(*a);
  EXPECT_FALSE(*b);
  ASSERT_TRUE(vertex_cancel(state, &speech, std::string("a")).has_value());
  EXPECT_TRUE(*a);
  EXPECT_FALSE(*b);
  // No speech flag is given here, which is allowed, and no id means every running turn, so "b" is
  // stopped too.
  ASSERT_TRUE(vertex_cancel(state, nullptr, std::nullopt).has_value());
  EXPECT_TRUE(*b);

  speech = false;
  kavro::testing::poison(state);
  EXPECT_EQ(vertex_cancel(state, &speech, std::nullopt).error(), "Estado ocupado");
  // The flag was lowered before this call and is up again although the lock was refused. It must
  // be raised before the lock is tried, so that speech can be stopped while the state is
  // unavailable.
  EXPECT_TRUE(speech);
}

// A match returns the very pointer passed in, not a copy. The bare string "assistant" has no role
// to look up and gives null, as does a null pointer, so callers can pass the result of a failed
// lookup.
TEST(AssistantMessage, OnlyObjectsWithTheAssistantRole) {
  const json assistant = {{"role", "assistant"}};
  const json user = {{"role", "user"}};
  const json text = "assistant";
  EXPECT_EQ(json_message_if_assistant(&assistant), &assistant);
  EXPECT_EQ(json_message_if_assistant(&user), nullptr);
  EXPECT_EQ(json_message_if_assistant(&text), nullptr);
  EXPECT_EQ(json_message_if_assistant(nullptr), nullptr);
}

}  // namespace
}  // namespace kavro::vertex
