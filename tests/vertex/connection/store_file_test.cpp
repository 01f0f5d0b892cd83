#include "vertex/store/store_file.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <stdexcept>

#include "records/json_value.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "support/stored_store.hpp"
#include "support/temp_dir.hpp"
#include "support/poison.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::read_file;
using kavro::testing::read_store_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

const ConfiguredIdentity kStoreIdentity{"ana@example.com", "proyecto-7"};
constexpr std::string_view kNotice = "Historial ilegible: se preservó el archivo original; envío deshabilitado.";

std::string stored(std::string_view conversations = "", std::string_view schedules = "", bool retain = true,
                   std::string_view principal = "ana@example.com", int version = 6) {
  return std::string(R"({"schedules":[)") + std::string(schedules) + R"(],"chat_metadata":{},"version":)" +
         std::to_string(version) + R"(,"consent":true,"principal":")" + std::string(principal) +
         R"(","project":"proyecto-7","retain":)" + (retain ? "true" : "false") + R"(,"selected":"c1","conversations":[)" +
         std::string(conversations) + R"(],"activity":[]})";
}

std::string conversation(std::string_view id, std::string_view messages = "") {
  return std::string(R"({"id":")") + std::string(id) + R"(","name":"n","project":null,"model":"m","thinking":"LOW","messages":[)" +
         std::string(messages) + R"(],"compacted":0,"summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0})";
}

// A private folder named as the real one, inside its parent ".kavro".
class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_); }
  TempDir temp_;
  std::filesystem::path root_ = temp_ / ".kavro" / "private-r8";
  std::filesystem::path parent_ = temp_ / ".kavro";
};

TEST_F(StoreFileTest, AFirstStartIsTheDefaultStoreAndWritesNothing) {
  VertexState state(load_vertex_store(root_, kStoreIdentity));
  auto snapshot = vertex_snapshot(state);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->text(), R"({"schedules":[],"chat_metadata":{},"version":6,"consent":false,)"
                       R"("principal":"ana@example.com","project":"proyecto-7","retain":true,)"
                       R"("selected":"","conversations":[],"activity":[]})");
  EXPECT_FALSE(std::filesystem::exists(root_ / "gateway-r7.json"));
}

TEST_F(StoreFileTest, OlderFilesAreReadWhenTheStoreIsMissingAndNeverWritten) {
  write_file(root_ / "gateway-r6.json", stored(conversation("r6")));
  VertexStore from_r6 = load_vertex_store(root_, kStoreIdentity);
  ASSERT_FALSE(from_r6.history_unreadable);
  EXPECT_EQ(from_r6.data.conversations.at(0).id, "r6");
  ASSERT_TRUE(vertex_history_save(from_r6).has_value());
  EXPECT_TRUE(std::filesystem::exists(root_ / "gateway-r7.json"));
  EXPECT_EQ(read_file(root_ / "gateway-r6.json"), stored(conversation("r6")));
  EXPECT_EQ(kavro::testing::permission_bits(root_ / "gateway-r7.json"), 0600u);

  // The previous place (the folder above "private-r8") comes before gateway-r6.json ...
  std::filesystem::remove(root_ / "gateway-r7.json");
  write_file(parent_ / "gateway-r7.json", stored(conversation("above")));
  EXPECT_EQ(load_vertex_store(root_, kStoreIdentity).data.conversations.at(0).id, "above");
  // ... and after the store itself.
  write_file(root_ / "gateway-r7.json", stored(conversation("here")));
  EXPECT_EQ(load_vertex_store(root_, kStoreIdentity).data.conversations.at(0).id, "here");

  // Only a folder named exactly "private-r8" looks above itself.
  const auto other = parent_ / "private-r9";
  std::filesystem::create_directories(other);
  write_file(other / "gateway-r6.json", stored(conversation("r6-of-other")));
  EXPECT_EQ(load_vertex_store(other, kStoreIdentity).data.conversations.at(0).id, "r6-of-other");
}

TEST_F(StoreFileTest, AFileThatCannotBeAcceptedIsKeptByteForByteAndEveryWriteRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string valid = stored(conversation("c1"));
  const Case cases[] = {
      {"version 5", stored("", "", true, "ana@example.com", 5)},
      {"another principal", stored("", "", true, "Ana@example.com")},
      {"another project", [&] { auto text = valid; text.replace(text.find("proyecto-7"), 10, "proyecto-8"); return text; }()},
      {"one byte of invalid JSON", valid.substr(0, valid.size() - 1)},
      {"over the size limit", valid + std::string(64, ' ')},
  };
  for (const auto& c : cases) {
    write_file(root_ / "gateway-r7.json", c.bytes);
    VertexState state(load_vertex_store(root_, kStoreIdentity, valid.size() + 32));
    {
      auto lock = state.lock();
      EXPECT_TRUE(lock->history_unreadable) << c.name;
      EXPECT_TRUE(lock->data.conversations.empty()) << c.name;
      EXPECT_EQ(history_unreadable_notice(*lock), std::string(kNotice));
      EXPECT_EQ(vertex_history_save(*lock).error(), kNotice) << c.name;
    }
    EXPECT_EQ(vertex_snapshot(state).error(), kNotice) << c.name;
    EXPECT_EQ(read_file(root_ / "gateway-r7.json"), c.bytes) << c.name;
  }
}

TEST_F(StoreFileTest, ANonRegularFileUnderTheStoresNameIsUnreadableNotRead) {
  ASSERT_EQ(::mkfifo((root_ / "gateway-r7.json").c_str(), 0600), 0);
  EXPECT_TRUE(load_vertex_store(root_, kStoreIdentity).history_unreadable);
  std::filesystem::remove(root_ / "gateway-r7.json");
  std::filesystem::create_directory(root_ / "gateway-r7.json");
  EXPECT_TRUE(load_vertex_store(root_, kStoreIdentity).history_unreadable);
}

TEST_F(StoreFileTest, InterruptedWorkIsRepairedInMemoryAtLoad) {
  write_file(root_ / "gateway-r7.json",
             stored(conversation("c1", R"({"status":"SENDING"},{"status":"RUNNING"},{"status":1},"SENDING",)"
                                     R"({"a":{"status":"SENDING"},"status":"COMPLETED"})"),
                    R"({"id":"s1","status":"RUNNING"},{"id":"s2","status":"SENDING"},)"
                    R"({"id":"s3","status":"READY","background":true},{"id":"s4","status":"READY","background":false},)"
                    R"({"id":5,"status":"READY","background":true})"));
  VertexStore store = load_vertex_store(root_, kStoreIdentity);
  ASSERT_FALSE(store.history_unreadable);
  const auto& messages = store.data.conversations.at(0).messages;
  EXPECT_EQ(messages[0]->at("status"), "INTERRUPTED_NO_AUTO_RETRY");
  EXPECT_EQ(messages[1]->at("status"), "RUNNING");
  EXPECT_EQ(messages[2]->at("status"), 1);
  EXPECT_EQ(*messages[3], "SENDING");
  EXPECT_EQ(messages[4]->at("status"), "COMPLETED");
  EXPECT_EQ(messages[4]->at("a").at("status"), "SENDING");
  EXPECT_EQ(store.data.schedules[0]->at("status"), "INTERRUPTED_NO_AUTO_RETRY");
  EXPECT_EQ(store.data.schedules[1]->at("status"), "SENDING");
  EXPECT_EQ(store.authorised_schedules, (std::set<std::string>{"s3"}));
}

TEST_F(StoreFileTest, WithoutRetentionTheFileDropsConversationsButTheSnapshotKeepsThem) {
  write_file(root_ / "gateway-r7.json", stored(conversation("c1"), "", false));
  VertexState state(load_vertex_store(root_, kStoreIdentity));
  {
    auto lock = state.lock();
    ASSERT_TRUE(vertex_history_save(*lock).has_value());
  }
  std::string expected = stored("", "", false);
  expected.replace(expected.find(R"("selected":"c1")"), 15, R"("selected":"")");
  EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), expected);
  EXPECT_EQ(json::parse(vertex_snapshot(state).value().text()).at("conversations").size(), 1u);
  EXPECT_TRUE(load_vertex_store(root_, kStoreIdentity).data.conversations.empty());
}

// The snapshot is the store's stored text, byte for byte, whether the text it is written into
// was sized for a larger store, a smaller one or none at all.
TEST_F(StoreFileTest, TheSnapshotIsTheStoredTextWhateverSizeTheLastTextHad) {
  const std::string messages =
      R"({"content":"Hola \"mundo\"\n\ttab \\ \u0001 análisis ✓ 😀","role":"user","status":"COMPLETED","time":1767000000000},)"
      R"({"content":"respuesta","feedback":{"at":5,"scope":"LOCAL_ONLY_NOT_PROVIDER_TRAINING","vote":"up"},"role":"assistant",)"
      R"("usage":{"candidatesTokenCount":300,"promptTokenCount":1200},"verification":"GENERATED_UNVERIFIED",)"
      R"("x":[1,-2,2.5,1e300,null,true,false,[],{}]},"una cadena",42)";
  const std::string second = R"({"id":"c2","name":"Informe \"Q3\"","project":"ventas","model":"gemini-3.7-flash",)"
                             R"("thinking":"HIGH","messages":[],"compacted":7,"summary":"resumen ñ","summary_hash":"ab12",)"
                             R"("context_tokens":18446744073709551615,"compaction_tokens":3})";
  const std::string text =
      R"({"schedules":[{"background":true,"id":"s1","status":"READY"},"otro"],)"
      R"("chat_metadata":{"c1":{"archived":false,"kind":"chat","pinned":true,"updated":9},"c2":null},)"
      R"("version":6,"consent":true,"principal":"ana@example.com","project":"proyecto-7","retain":true,)"
      R"("selected":"c2","conversations":[)" +
      conversation("c1", messages) + "," + second + R"(],"activity":[{"event":"new","time":1},2]})";
  write_file(root_ / "gateway-r7.json", text);
  VertexState state(load_vertex_store(root_, kStoreIdentity));
  const auto first = vertex_snapshot(state);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->text(), text);

  struct Case {
    const char* name;
    std::size_t last_size;  // bytes of the last text read or saved
  };
  const Case cases[] = {{"no text before", 0}, {"a much smaller text", 10}, {"a much larger text", text.size() * 50}};
  for (const auto& c : cases) {
    state.lock()->text_size_hint = c.last_size;
    EXPECT_EQ(vertex_snapshot(state).value().text(), text) << c.name;
  }

  // Grown past the last size and shrunk below it, it is still what a save writes.
  for (const bool grow : {true, false}) {
    {
      auto lock = state.lock();
      if (grow) {
        lock->data.conversations.push_back(lock->data.conversations.front());
        lock->data.conversations.back().id = "c3";
      } else {
        lock->data.conversations.resize(1);
      }
      ASSERT_TRUE(vertex_history_save(*lock).has_value());
    }
    EXPECT_EQ(vertex_snapshot(state).value().text(), read_store_file(root_ / "gateway-r7.json")) << grow;
  }

  // A store that could not be read back is not answered, and stays as it is.
  state.lock()->data.conversations.front().name = "\xff";
  EXPECT_EQ(vertex_snapshot(state).error(), "Error al serializar historial");
  EXPECT_EQ(state.lock()->data.conversations.front().name, "\xff");
}

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// What a message's text becomes through a tree: read by the records' reader into nlohmann-json
// and written again by the records' writer.
std::string through_tree(std::string_view message) {
  std::string text;
  EXPECT_TRUE(records::write_json_value(records::json_value_from_text(message).value(), text)) << message;
  return text;
}

// Messages are held as their text: a store loaded and saved, or loaded and answered as the
// snapshot, gives every message the bytes its tree would give, in whatever form it was stored.
TEST_F(StoreFileTest, MessagesComeBackAsTheirTreesWouldWriteThem) {
  const std::string messages[] = {
      R"({"content":"hola","role":"user","status":"COMPLETED","time":1767000000000})",
      R"({"x":[0.1,-0.0,1e300,1.5e-7,2.0,100000.0,5e-324,-1.5]})",
      R"({"x":[-0,1E5,1e5,2.50,1e-400,1.0E+2,18446744073709551616,-9223372036854775809]})",
      R"({"n":[18446744073709551615,-9223372036854775808,0,-1]})",
      R"({"t":"a\"b\\c\n\t\r\b\f\u0001\u001f análisis ✓ 😀"})",
      R"({"t":"\u0041\/\u00e9\ud83d\ude00\u001F\u000a\u007f"})",
      R"({ "b" : 1 , "a" : [ 1 , 2 ] })",
      "{\"b\":1,\n\"a\":\t2}",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"a":1,"b":2,"a":3})",
      R"({"o":{"k":1,"k":[2]},"z":0})",
      R"({"\u0062":1,"a":2})",
      R"({"a\"":1,"ab":2,"b":3})",
      R"({"ab":1,"a":2})",
      R"("una cadena")",
      "42",
      "null",
      "true",
      "{}",
      "[]",
      nested_arrays(123),
      "[" + nested_arrays(122) + " ]",
  };
  std::string input;
  std::string expected;
  for (const auto& message : messages) {
    if (!input.empty()) input += ',', expected += ',';
    input += message;
    expected += through_tree(message);
  }
  const std::string second = R"({"id":"c2","name":"n","project":"p","model":"m","thinking":"LOW","messages":[)" +
                             expected + R"(],"compacted":0,"summary":"","summary_hash":"","context_tokens":0,)"
                             R"("compaction_tokens":0})";
  write_file(root_ / "gateway-r7.json", stored(conversation("c1", input) + "," + second));
  const std::string expected_text = stored(conversation("c1", expected) + "," + second);

  VertexState state(load_vertex_store(root_, kStoreIdentity));
  {
    auto lock = state.lock();
    ASSERT_FALSE(lock->history_unreadable);
    // Each message reads as its tree.
    const auto& loaded = lock->data.conversations.at(0).messages;
    ASSERT_EQ(loaded.size(), std::size(messages));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_TRUE(records::json_value_equal(*loaded[i], records::json_value_from_text(messages[i]).value()))
          << messages[i];
    }
    EXPECT_EQ(store_to_json_text(lock->data).value(), expected_text);
    ASSERT_TRUE(vertex_history_save(*lock).has_value());
  }
  EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), expected_text);
  EXPECT_EQ(vertex_snapshot(state).value().text(), expected_text);
  // Loaded again from its own bytes, it stays as it is.
  VertexState again(load_vertex_store(root_, kStoreIdentity));
  EXPECT_EQ(vertex_snapshot(again).value().text(), expected_text);
}

// A message that the reader refuses refuses the store with the failure text the tree reader
// gives at the same place, and nesting one level past the budget is refused as before.
TEST_F(StoreFileTest, AMessageThatDoesNotReadFailsTheStoreAsTheTreeReaderWould) {
  const std::string cases[] = {nested_arrays(124), R"({"a":tru})", R"({"a":1,})", "[1 2]", "{\"a\":\"\xff\"}",
                               R"({"a":01})", R"("\ud800")"};
  for (const auto& message : cases) {
    const std::string text = stored(conversation("c1", message));
    const auto loaded = store_from_json_text(text);
    ASSERT_FALSE(loaded.has_value()) << message;
    EXPECT_EQ(loaded.error(), records::json_value_from_text(text).error()) << message;
  }
  // A message changed in memory past the budget is refused on save, as a tree always was.
  auto data = store_from_json_text(stored(conversation("c1", nested_arrays(123)))).value();
  data.conversations[0].messages.edit(0).mutable_value() = records::json_value_from_text(nested_arrays(124)).value();
  EXPECT_EQ(store_to_json_text(data).error(), "recursion limit exceeded");
}

// A limit given to the save holds on the whole store's text (without retention every save writes
// it whole); the store itself has no limit but the disk's.
TEST_F(StoreFileTest, TheSizeLimitHoldsOnSave) {
  VertexStore store = load_vertex_store(root_, kStoreIdentity);
  store.data.retain = false;
  store.data.schedules.emplace_back("x");
  ASSERT_TRUE(vertex_history_save(store).has_value());
  const std::string saved = read_store_file(root_ / "gateway-r7.json");
  ASSERT_TRUE(vertex_history_save(store, StoreChange::all(), saved.size()).has_value());
  store.data.schedules.emplace_back("y");
  EXPECT_EQ(vertex_history_save(store, StoreChange::all(), saved.size()).error(),
            "Historial lleno: exporta y elimina conversaciones antes de enviar.");
  EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), saved);
}

// A turn's finish serialises the store under its lock and writes it after leaving it, so texts
// may reach the writer out of order: whatever the order, the file ends with the newest text. The
// writer's listener hears of each text written, by its number, and of none passed over.
TEST_F(StoreFileTest, TextsWrittenInAnyOrderLeaveTheNewestInTheFile) {
  struct Case {
    std::string name;
    std::vector<int> order;  // which of the three texts, serialised 0, 1, 2, is written when
    std::vector<std::uint64_t> heard;
  };
  const std::vector<Case> cases = {{"in order", {0, 1, 2}, {1, 2, 3}},
                                   {"newest first", {2, 1, 0}, {3}},
                                   {"middle last", {0, 2, 1}, {1, 3}},
                                   {"oldest between", {1, 0, 2}, {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "gateway-r7.json");
    VertexStore store = load_vertex_store(root_, kStoreIdentity);
    std::vector<std::uint64_t> heard;
    store.writer->saved = [&heard](std::uint64_t number, const std::string&) { heard.push_back(number); };
    std::vector<PendingHistorySave> saves;
    for (std::string selected : {"a", "b", "c"}) {
      store.data.selected = selected;
      saves.push_back(history_save_prepare(store).value());
    }
    for (int index : c.order) EXPECT_TRUE(history_save_write(saves[index]).has_value());
    EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), store_to_json_text(store.data).value());
    EXPECT_EQ(heard, c.heard);

    // A save made whole under the lock after them is not undone by an older text written late.
    store.data.selected = "d";
    const PendingHistorySave late = history_save_prepare(store).value();
    store.data.selected = "e";
    ASSERT_TRUE(vertex_history_save(store).has_value());
    const std::string newest = read_store_file(root_ / "gateway-r7.json");
    EXPECT_NE(newest.find(R"("selected":"e")"), std::string::npos);
    EXPECT_TRUE(history_save_write(late).has_value());
    EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), newest);
    EXPECT_EQ(heard.back(), 5u) << "the late text is not heard of";
  }
}

// The failures of a save that writes the whole store (without retention, every save does).
TEST_F(StoreFileTest, SaveFailuresNameTheirStepAndKeepTheOldFile) {
  VertexStore store = load_vertex_store(root_, kStoreIdentity);
  store.data.retain = false;
  ASSERT_TRUE(vertex_history_save(store).has_value());
  // A save that fails is heard of by no one.
  int heard = 0;
  store.writer->saved = [&heard](std::uint64_t, const std::string&) { ++heard; };
  const std::string saved = read_store_file(root_ / "gateway-r7.json");
  store.data.consent = true;

  std::filesystem::create_directory(root_ / "gateway-r7.pending");
  write_file(root_ / "gateway-r7.pending" / "x", "x");
  EXPECT_EQ(vertex_history_save(store).error(),
            "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar");
  EXPECT_EQ(read_store_file(root_ / "gateway-r7.json"), saved);
  std::filesystem::remove_all(root_ / "gateway-r7.pending");

  std::filesystem::remove(root_ / "gateway-r7.json");
  std::filesystem::create_directory(root_ / "gateway-r7.json");
  write_file(root_ / "gateway-r7.json" / "x", "x");
  EXPECT_EQ(vertex_history_save(store).error(), "No se pudo confirmar historial");
  std::filesystem::remove_all(root_ / "gateway-r7.json");

  VertexStore blocked = store;
  write_file(temp_ / "a-file", "");
  blocked.folder = temp_ / "a-file" / "private-r8";
  EXPECT_EQ(vertex_history_save(blocked).error(), "No se pudo crear almacenamiento local");

  store.data.project = "\xff";
  EXPECT_EQ(vertex_history_save(store).error(), "Error al serializar historial");
  EXPECT_FALSE(std::filesystem::exists(root_ / "gateway-r7.json"));
  EXPECT_EQ(heard, 0);
}

TEST(Activity, TheLogHoldsAtMostOneThousandRecords) {
  Data data;
  for (int i = 0; i < 999; ++i) append_activity(data, json(i));
  append_activity(data, json(999));
  EXPECT_EQ(data.activity.size(), 1000u);
  EXPECT_EQ(*data.activity.front(), 0);
  append_activity(data, json(1000));
  EXPECT_EQ(data.activity.size(), 1000u);
  EXPECT_EQ(*data.activity.front(), 1);
  EXPECT_EQ(*data.activity.back(), 1000);
  // A longer loaded log keeps its length.
  data.activity.resize(1200);
  append_activity(data, json("x"));
  EXPECT_EQ(data.activity.size(), 1200u);
}

TEST(Snapshot, APoisonedLockIsBusy) {
  VertexState state(VertexStore{});
  kavro::testing::poison(state);
  EXPECT_EQ(vertex_snapshot(state).error(), "Estado ocupado");
}

}  // namespace
}  // namespace kavro::vertex
