// The store's files as saves write them: what one save adds to the disk, what a kill at each step
// of a save leaves, how an earlier release's file is carried over, and what a damaged log does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "private_storage/private_storage.hpp"
#include "support/stored_store.hpp"
#include "support/temp_dir.hpp"
#include "vertex/store/chat_versions.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/store/store_log.hpp"

namespace kavro::vertex::change_log_tests {
namespace {

using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};
constexpr std::string_view kNotice = "Historial ilegible: se preservó el archivo original; envío deshabilitado.";

records::JsonTextValue message(std::string_view role, std::size_t bytes, int n) {
  return json{{"role", role}, {"content", std::string(bytes, static_cast<char>('a' + n % 26))}, {"status", "COMPLETED"},
              {"time", 1767000000000 + n}};
}

// A store of `chats` chats of `messages` messages of about `bytes` bytes each, with marks.
Data history(int chats, int messages, std::size_t bytes) {
  Data data = default_data(kIdentity);
  data.consent = true;
  for (int c = 0; c < chats; ++c) {
    Conversation chat;
    chat.id = "c" + std::to_string(c);
    chat.name = "Chat " + std::to_string(c);
    chat.model = "m";
    chat.thinking = "LOW";
    for (int m = 0; m < messages; ++m) chat.messages.push_back(message(m % 2 ? "assistant" : "user", bytes, m));
    data.conversations.push_back(std::move(chat));
    data.chat_metadata.emplace("c" + std::to_string(c), json{{"pinned", c % 3 == 0}});
  }
  return data;
}

std::uint64_t size_of(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

class StoreChangeLogTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_); }
  std::uint64_t disk_bytes() const { return size_of(root_ / kStoreFileName) + size_of(root_ / kStoreLogFileName); }
  // The store as a start reads it, compared with what memory holds.
  void expect_loads_as(const Data& data) const {
    const auto read = read_stored_store(root_);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(store_to_json_text(*read).value(), store_to_json_text(data).value());
  }
  // A store saved whole once, from which changes are saved.
  VertexStore saved_store(Data data) const {
    VertexStore store;
    store.folder = root_;
    store.data = std::move(data);
    EXPECT_TRUE(vertex_history_save(store).has_value());
    return load_vertex_store(root_, kIdentity);
  }
  TempDir temp_;
  std::filesystem::path root_ = temp_ / ".kavro" / "private-r8";
};

// A save writes about what changed, however long the history is: a turn's two messages, a
// rename, a status, a chat gone, a setting each add bytes of their own size to the disk, and the
// store loads back as memory holds it.
TEST_F(StoreChangeLogTest, ASaveWritesBytesOfTheOrderOfItsChange) {
  constexpr std::size_t kMessage = 2'000;
  VertexStore store = saved_store(history(40, 30, kMessage));
  ASSERT_GT(size_of(root_ / kStoreFileName), 40u * 30u * kMessage);
  struct Case {
    const char* name;
    std::function<void(Data&)> change;
    std::uint64_t most;  // bytes the disk may grow by
  };
  const Case cases[] = {
      {"a turn regenerated, its first answer set aside as a version",
       [](Data& data) {
         auto& chat = *find_conversation(data, "c13");
         ASSERT_EQ(set_aside(chat, 28), SetAside::kept);
         chat.messages.push_back(message("user", kMessage, 28));
         chat.messages.push_back(message("assistant", kMessage, 102));
       },
       2 * (4 * kMessage) + 600},
      // Only the versions set aside change, the shown path as it was: the save must still see it.
      {"a version set aside changed alone",
       [](Data& data) {
         auto& tail = find_conversation(data, "c13")->versions.edit().forks.at(0).set_aside.at(0);
         tail.messages.at(1) = message("assistant", 40, 103);
       },
       2 * (2 * kMessage) + 600},
      {"a turn appended",
       [](Data& data) {
         auto& chat = *find_conversation(data, "c7");
         chat.messages.push_back(message("user", kMessage, 100));
         chat.messages.push_back(message("assistant", kMessage, 101));
         chat.context_tokens = 1234;
       },
       2 * (2 * kMessage) + 600},
      {"a rename", [](Data& data) { find_conversation(data, "c8")->name = "Informe Q3"; }, 600},
      // A status alone is written as the status, not the message again.
      {"a message's status",
       [](Data& data) { find_conversation(data, "c9")->messages.set_status_only(29, "INTERRUPTED_NO_AUTO_RETRY"); },
       600},
      {"a turn's end: the question's status and its answer",
       [](Data& data) {
         auto& chat = *find_conversation(data, "c11");
         chat.messages.set_status_only(29, "COMPLETE");
         chat.messages.push_back(message("assistant", kMessage, 104));
       },
       2 * kMessage + 600},
      {"the last message taken away", [](Data& data) { find_conversation(data, "c14")->messages.pop_back(); }, 600},
      {"statuses far apart and a message appended",
       [](Data& data) {
         auto& chat = *find_conversation(data, "c12");
         chat.messages.set_status_only(3, "ERROR_NO_AUTO_RETRY");
         chat.messages.set_status_only(27, "COMPLETE");
         chat.messages.push_back(message("user", kMessage, 105));
       },
       2 * kMessage + 600},
      {"an edited message in the middle",
       [](Data& data) {
         auto& chat = *find_conversation(data, "c10");
         chat.messages.edit(25).mutable_value()["content"] = "corto";
       },
       2 * (5 * kMessage) + 600},
      // Every chat moves one place: the one holding versions is not written again.
      {"a chat added at the front",
       [](Data& data) {
         Conversation chat;
         chat.id = "nuevo";
         chat.name = "Nuevo";
         chat.messages.push_back(message("user", kMessage, 1));
         data.conversations.insert(data.conversations.begin(), std::move(chat));
       },
       2 * kMessage + 900},
      {"the settings", [](Data& data) { data.selected = "c12"; }, 600},
      {"the activity log", [](Data& data) { append_activity(data, json{{"event", "new"}, {"id", "c1"}}); }, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = disk_bytes();
    c.change(store.data);
    ASSERT_TRUE(vertex_history_save(store, StoreChange::all()).has_value());
    EXPECT_GT(disk_bytes(), before);
    EXPECT_LE(disk_bytes() - before, c.most);
    expect_loads_as(store.data);
  }
  // A save that changed nothing adds nothing.
  const std::uint64_t before = disk_bytes();
  ASSERT_TRUE(vertex_history_save(store).has_value());
  EXPECT_EQ(disk_bytes(), before);
}

// A chat deleted for good leaves no word of it in the files, nor of its versions set aside: the
// store is then written whole, and the log that held the chat's records is replaced.
TEST_F(StoreChangeLogTest, AChatDeletedForGoodLeavesNoWordOfItInTheFiles) {
  VertexStore store = saved_store(history(3, 2, 100));
  Conversation secret;
  secret.id = "secreto";
  secret.messages.push_back(json{{"role", "user"}, {"content", "palabra-secreta"}});
  secret.messages.push_back(json{{"role", "assistant"}, {"content", "respuesta"}});
  ASSERT_EQ(set_aside(secret, 0), SetAside::kept);
  secret.messages.push_back(json{{"role", "user"}, {"content", "otra-palabra"}});
  store.data.conversations.push_back(std::move(secret));
  ASSERT_TRUE(vertex_history_save(store).has_value());
  ASSERT_NE(read_file(root_ / kStoreLogFileName).find("palabra-secreta"), std::string::npos);
  store.data.conversations.pop_back();
  ASSERT_TRUE(vertex_history_save(store).has_value());
  for (const std::string_view name : {kStoreFileName, kStoreLogFileName}) {
    EXPECT_EQ(read_file(root_ / name).find("palabra-secreta"), std::string::npos) << name;
  }
  expect_loads_as(store.data);
}

// Once the log has grown past the base, the next save writes the whole store again and a log that
// holds only its header.
TEST_F(StoreChangeLogTest, ALogGrownPastItsBaseIsFoldedIntoANewBase) {
  VertexStore store = saved_store(history(2, 4, 500));
  const std::uint64_t base = size_of(root_ / kStoreFileName);
  for (int turn = 0; size_of(root_ / kStoreLogFileName) <= base; ++turn) {
    find_conversation(store.data, "c1")->messages.push_back(message("user", 500, turn));
    ASSERT_TRUE(vertex_history_save(store).has_value());
    ASSERT_EQ(size_of(root_ / kStoreFileName), base) << "appended, not written whole";
  }
  find_conversation(store.data, "c0")->name = "último";
  ASSERT_TRUE(vertex_history_save(store).has_value());
  EXPECT_EQ(read_file(root_ / kStoreFileName), store_to_json_text(store.data).value());
  EXPECT_EQ(read_store_log(read_file(root_ / kStoreLogFileName)).value().records.size(), 0u);
  expect_loads_as(store.data);
}

// Two saves prepared under the lock and written later, the later one first: the store loads as
// the later one, and the earlier write, coming last, changes nothing.
TEST_F(StoreChangeLogTest, SavesWrittenOutOfOrderLoadAsTheLaterStore) {
  VertexStore store = saved_store(history(3, 2, 100));
  find_conversation(store.data, "c0")->messages.push_back(message("user", 100, 7));
  const auto first = history_save_prepare(store, StoreChange::chat("c0")).value();
  find_conversation(store.data, "c2")->name = "segundo";
  const auto second = history_save_prepare(store, StoreChange::chat("c2")).value();
  ASSERT_TRUE(history_save_write(second).has_value());
  ASSERT_TRUE(history_save_write(first).has_value());
  expect_loads_as(store.data);
  const auto loaded = load_vertex_store(root_, kIdentity);
  EXPECT_EQ(loaded.data.conversations[0].messages.size(), 3u);
  EXPECT_EQ(loaded.data.conversations[2].name, "segundo");
}

// A kill at each step of a save, of a fold and of the first log beside an earlier release's file
// leaves the files loading as the last save that answered, or as the one under way once it is
// wholly on disk; never anything else. A record cut in half is dropped, and the next save after
// it is appended soundly.
TEST_F(StoreChangeLogTest, AKillAtAnyStepLoadsTheLastAcknowledgedStore) {
  enum class Kind { change, fold, earlier };
  struct Case {
    const char* name;
    Kind kind;
    const char* step;
    bool change_on_disk;  // the save under way is wholly on disk at that step
    bool edit = false;    // the change sets a turn aside as a version in a chat holding one already
    bool turn_end = false;  // the change marks the person's last message complete and appends the answer
  };
  const Case cases[] = {
      {"before an append", Kind::change, "append", false},
      {"half a record appended", Kind::change, "append-half", false},
      {"a record appended, not synced", Kind::change, "appended", true},
      {"before a fold's base", Kind::fold, "base", false},
      {"a fold's base in place, its log not", Kind::fold, "log", true},
      {"before the first log beside an earlier file", Kind::earlier, "log", false},
      {"the first log started, before its append", Kind::earlier, "append", false},
      {"an edit, before its append", Kind::change, "append", false, true},
      {"an edit, half its record appended", Kind::change, "append-half", false, true},
      {"an edit appended, not synced", Kind::change, "appended", true, true},
      {"an edit in a fold, before its base", Kind::fold, "base", false, true},
      {"an edit in a fold, its base in place", Kind::fold, "log", true, true},
      {"a turn's end, before its append", Kind::change, "append", false, false, true},
      {"a turn's end, half its record appended", Kind::change, "append-half", false, false, true},
      {"a turn's end appended, not synced", Kind::change, "appended", true, false, true},
  };
  // A new version of the turn at `at` of chat c2: the path from it set aside, a new one in its place.
  const auto edit = [](Data& data, std::size_t at, int n) {
    Conversation* chat = find_conversation(data, "c2");
    ASSERT_TRUE(set_aside(*chat, at).has_value());
    chat->messages.push_back(message("user", 300, n));
    chat->messages.push_back(message("assistant", 300, n + 1));
  };
  // The end of the turn whose question c0 ends with: the question marked complete, the answer after it.
  const auto end_turn = [](Data& data) {
    Conversation& chat = *find_conversation(data, "c0");
    chat.messages.set_status_only(chat.messages.size() - 1, "COMPLETE");
    chat.messages.push_back(message("assistant", 300, 2));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp_.path() / ".kavro");
    std::filesystem::create_directories(root_);
    Data acknowledged = history(3, 4, 300);
    if (c.kind == Kind::earlier) {
      write_file(root_ / kStoreFileName, store_to_json_text(acknowledged).value());
    } else {
      VertexStore store = saved_store(acknowledged);
      find_conversation(store.data, "c0")->messages.push_back(message("user", 300, 1));
      if (c.edit) edit(store.data, 0, 7);
      ASSERT_TRUE(vertex_history_save(store).has_value());
      acknowledged = store.data;
    }
    Data under_way = acknowledged;
    if (c.kind == Kind::fold) {
      // Past the base's size: this save writes the whole store.
      for (int i = 0; i < 20; ++i) find_conversation(under_way, "c1")->messages.push_back(message("user", 300, i));
    } else if (c.turn_end) {
      end_turn(under_way);
    } else if (!c.edit) {
      find_conversation(under_way, "c2")->name = "renombrado";
    }
    if (c.edit) edit(under_way, 0, 11);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VertexStore store = load_vertex_store(root_, kIdentity);
      if (c.kind == Kind::fold) {
        // The first save appends past the base; the one killed folds.
        store.data = under_way;
        find_conversation(store.data, "c1")->name = "largo";
        (void)vertex_history_save(store);
        find_conversation(store.data, "c1")->name = "Chat 1";
      }
      // A turn's end changes the chat in place, as the turn does: its status is written alone.
      if (c.turn_end) {
        end_turn(store.data);
      } else {
        store.data = under_way;
      }
      const std::string step = c.step;
      store.writer->step = [&step](std::string_view at) {
        if (at == step) ::raise(SIGKILL);
      };
      (void)vertex_history_save(store);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the step was reached";
    if (c.kind == Kind::fold && !c.change_on_disk) {
      // The append before the fold answered: the store loads as it, with the long chat.
      auto read = read_stored_store(root_);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(find_conversation(*read, "c1")->name, "largo");
    } else {
      expect_loads_as(c.change_on_disk ? under_way : acknowledged);
    }
    const VertexStore loaded = load_vertex_store(root_, kIdentity);
    ASSERT_FALSE(loaded.history_unreadable);

    // The next start saves soundly over whatever the kill left.
    VertexStore next = load_vertex_store(root_, kIdentity);
    find_conversation(next.data, "c0")->name = "después";
    ASSERT_TRUE(vertex_history_save(next).has_value());
    expect_loads_as(next.data);
  }
}

// A store written by an earlier release (only gateway-r7.json) is read as it is, kept once as a
// backup when the first change is logged beside it, and later starts read the log, not the backup.
// Files in the older places are read and never changed; the first save writes the whole store here.
TEST_F(StoreChangeLogTest, AnEarlierReleasesStoreIsCarriedOverAndKeptAsABackup) {
  const std::string earlier = store_to_json_text(history(2, 3, 200)).value();
  write_file(root_ / kStoreFileName, earlier);
  {
    VertexStore store = load_vertex_store(root_, kIdentity);
    ASSERT_FALSE(store.history_unreadable);
    find_conversation(store.data, "c1")->name = "cambiado";
    ASSERT_TRUE(vertex_history_save(store).has_value());
    EXPECT_EQ(read_file(root_ / kStoreFileName), earlier) << "the base is appended to, not rewritten";
  }
  const auto backups = root_ / "migration-backups";
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(backups)) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("gateway-r7.json-earlier-"));
  EXPECT_EQ(read_file(kept[0]), earlier);

  // The next start reads the change and keeps no second backup.
  std::filesystem::remove(kept[0]);
  VertexStore again = load_vertex_store(root_, kIdentity);
  EXPECT_EQ(find_conversation(again.data, "c1")->name, "cambiado");
  find_conversation(again.data, "c0")->name = "otro";
  ASSERT_TRUE(vertex_history_save(again).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(backups));

  // The older places.
  for (const auto& older : {temp_ / ".kavro" / "gateway-r7.json", root_ / "gateway-r6.json"}) {
    SCOPED_TRACE(older.string());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    write_file(older, earlier);
    VertexStore store = load_vertex_store(root_, kIdentity);
    find_conversation(store.data, "c1")->name = "movido";
    ASSERT_TRUE(vertex_history_save(store).has_value());
    EXPECT_EQ(read_file(root_ / kStoreFileName), store_to_json_text(store.data).value());
    EXPECT_EQ(read_file(older), earlier);
    std::filesystem::remove(older);
  }
}

// An earlier release's folder merged at start, after changes were logged here: the merge starts
// from the store as a start reads it (the base with its log), so the logged changes stay beside
// the earlier folder's chats; a log that cannot be read fails the start with nothing written.
TEST_F(StoreChangeLogTest, AnEarlierFolderMergedAtStartKeepsTheLoggedChanges) {
  const std::filesystem::path earlier_folder = temp_ / "app" / "private-r8";
  std::filesystem::create_directories(earlier_folder);
  Data earlier = history(0, 0, 0);
  earlier.conversations.push_back(history(1, 2, 50).conversations[0]);
  earlier.conversations[0].id = "antiguo";
  write_file(earlier_folder / kStoreFileName, store_to_json_text(earlier).value());
  common::ProfileEnvironment env;
  env.home = temp_.path().native();

  VertexStore store = saved_store(history(2, 3, 200));
  const std::string base_before = read_file(root_ / kStoreFileName);
  find_conversation(store.data, "c1")->name = "renombrado";
  ASSERT_TRUE(vertex_history_save(store, StoreChange::chat("c1")).has_value());
  store.data.conversations.push_back(history(3, 1, 80).conversations[2]);
  StoreChange added = StoreChange::chat("c2");
  added.membership = true;
  ASSERT_TRUE(vertex_history_save(store, added).has_value());
  ASSERT_EQ(read_file(root_ / kStoreFileName), base_before) << "the changes are in the log, not in the base";

  {
    const std::string log = read_file(root_ / kStoreLogFileName);
    std::string damaged = log;
    damaged[damaged.find("\n#") + 40] ^= 1;
    write_file(root_ / kStoreLogFileName, damaged + log.substr(log.find("\n#") + 1));
    const std::string base = read_file(root_ / kStoreFileName);
    EXPECT_FALSE(private_storage::private_root_from_user_profile(earlier_folder, env, stored_state_text).has_value());
    EXPECT_EQ(read_file(root_ / kStoreFileName), base);
    write_file(root_ / kStoreLogFileName, log);
  }

  auto opened = private_storage::private_root_from_user_profile(earlier_folder, env, stored_state_text);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const auto read = read_stored_store(root_);
  ASSERT_TRUE(read.has_value()) << read.error();
  std::vector<std::string> ids;
  for (const auto& chat : read->conversations) ids.push_back(chat.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c0", "c1", "c2", "antiguo"}));
  EXPECT_EQ(find_conversation(const_cast<Data&>(*read), "c1")->name, "renombrado");
}

// A record damaged before the last one makes the store unreadable: both files stay as they are,
// and every save is refused.
TEST_F(StoreChangeLogTest, ADamagedRecordBeforeTheEndMakesTheStoreUnreadable) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"a byte of the first record's payload", [](std::string& log) { log[log.find("\n#") + 60] ^= 1; }},
      {"the first record's length",
       [](std::string& log) {
         const auto at = log.find(' ', log.find("\n#"));
         log.insert(at + 1, "9");
       }},
      {"the header", [](std::string& log) { log[0] = 'X'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    VertexStore store = saved_store(history(2, 3, 200));
    for (const char* name : {"uno", "dos", "tres"}) {
      find_conversation(store.data, "c1")->name = name;
      ASSERT_TRUE(vertex_history_save(store).has_value());
    }
    std::string log = read_file(root_ / kStoreLogFileName);
    c.damage(log);
    write_file(root_ / kStoreLogFileName, log);
    const std::string base = read_file(root_ / kStoreFileName);

    VertexStore loaded = load_vertex_store(root_, kIdentity);
    EXPECT_TRUE(loaded.history_unreadable);
    EXPECT_EQ(vertex_history_save(loaded).error(), kNotice);
    EXPECT_EQ(read_file(root_ / kStoreLogFileName), log);
    EXPECT_EQ(read_file(root_ / kStoreFileName), base);
  }
}

// A write that fails leaves the files as the last save that answered; the next save writes the
// whole store, so nothing the failed one held is missing afterwards.
TEST_F(StoreChangeLogTest, AFailedAppendIsFollowedByAWholeSave) {
  VertexStore store = saved_store(history(2, 3, 200));
  const Data acknowledged = store.data;
  std::filesystem::remove(root_ / kStoreLogFileName);
  std::filesystem::create_directory(root_ / kStoreLogFileName);
  find_conversation(store.data, "c1")->name = "perdido";
  EXPECT_EQ(vertex_history_save(store).error(), "No se pudo guardar historial");
  EXPECT_EQ(read_file(root_ / kStoreFileName), store_to_json_text(acknowledged).value());
  std::filesystem::remove(root_ / kStoreLogFileName);
  find_conversation(store.data, "c0")->name = "siguiente";
  ASSERT_TRUE(vertex_history_save(store).has_value());
  EXPECT_EQ(read_file(root_ / kStoreFileName), store_to_json_text(store.data).value());
  expect_loads_as(store.data);
}

}  // namespace
}  // namespace kavro::vertex::change_log_tests
