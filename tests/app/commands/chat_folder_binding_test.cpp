// Binding an authorised folder to a chat, over a scripted conversation store and journal; and
// the blocking jobs with their starters' texts.
#include "app/runtime/blocking_jobs.hpp"
#include "app/commands/chat_folder_binding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace kavro::app {
namespace {

using nlohmann::json;

// Binds folders to chats through `chat_workspace_bind`, with the store and journal faked in
// memory, and runs jobs through `run_job` to see which text a failure carries. Each binding test
// fills `chats`, `newest_root` and the fault flags, then calls `bind`, which wraps them in a lock
// function, a journal of callbacks and a folder comparison. What comes back is the chat's snapshot
// or a refusal, and `grants` shows what was written. The fixture's fields are read when the
// callbacks run, so a test can change them between two binds.
struct FakeStore final : LockedConversationStore {
  bool unreadable = false;
  std::set<std::string> running;
  std::map<std::string, std::pair<std::size_t, json>> chats;  // id -> (messages, metadata or null)
  bool history_unreadable() const override { return unreadable; }
  bool turn_running(std::string_view chat) const override { return running.contains(std::string(chat)); }
  std::optional<ChatFacts> conversation(std::string_view chat) const override {
    auto found = chats.find(std::string(chat));
    if (found == chats.end()) return std::nullopt;
    // The pointer leads into `chats`, so it holds only while that entry stays in place. A null
    // JSON value becomes a null pointer, but an empty object does not: chat "d" has no metadata at
    // all, while chat "e" has metadata that names no folder.
    return ChatFacts{found->second.first, found->second.second.is_null() ? nullptr : &found->second.second};
  }
};

struct Binding : ::testing::Test {
  FakeStore store;
  bool store_poisoned = false;
  bool journal_poisoned = false;
  std::map<std::string, std::string> newest_root;  // chat -> root of its newest operation
  std::vector<std::string> grants;                 // "chat folder mode"
  bool store_locked = false;
  bool locked_during_grant = false;

  std::expected<flow_control::AgentSnapshot, std::string> bind(const std::string& chat, const std::string& folder) {
    auto lock = [&]() -> std::expected<std::unique_ptr<LockedConversationStore>, std::string> {
      // Failing here, before a `Held` exists, leaves `store_locked` false, as a lock that was
      // never taken should.
      if (store_poisoned) return std::unexpected(std::string("Estado ocupado"));
      // Stands for the held lock: its lifetime is the time the store is locked. The constructor
      // raises the fixture's flag and the destructor lowers it, while the queries go straight to
      // the fake store.
      struct Held final : LockedConversationStore {
        Held(FakeStore& s, bool& flag) : store(s), locked(flag) { locked = true; }
        ~Held() override { locked = false; }
        bool history_unreadable() const override { return store.history_unreadable(); }
        bool turn_running(std::string_view c) const override { return store.turn_running(c); }
        std::optional<ChatFacts> conversation(std::string_view c) const override { return store.conversation(c); }
        FakeStore& store;
        bool& locked;
      };
      return std::make_unique<Held>(store, store_locked);
    };
    ChatBindingJournal journal;
    journal.newest_operation_root = [&](std::string_view c) -> std::expected<std::optional<std::string>, std::string> {
      if (journal_poisoned) return std::unexpected(std::string("Estado ocupado"));
      auto found = newest_root.find(std::string(c));
      // A chat with no operation is a success holding nothing, which differs from the error a
      // poisoned journal gives.
      return found == newest_root.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    journal.chat_mode = [&](std::string_view) -> std::expected<agent::Mode, std::string> {
      if (journal_poisoned) return std::unexpected(std::string("Estado ocupado"));
      return agent::Mode::Automatic;
    };
    journal.grant = [&](std::string_view c, const std::string& f, agent::Mode) -> std::expected<void, std::string> {
      // The flag has to be sampled during the call, because the lock is already released when
      // `bind` returns.
      locked_during_grant = store_locked;
      grants.push_back(std::string(c) + " " + f);
      return {};
    };
    // The chat's snapshot, marked with the chat's name in its root.
    journal.snapshot = [&](std::string_view c) -> std::expected<flow_control::AgentSnapshot, std::string> {
      flow_control::AgentSnapshot snapshot;
      snapshot.root = std::string(c);
      return snapshot;
    };
    // Canonical comparison stands in as a trailing-slash-insensitive one here.
    auto matches = [](std::optional<std::string> recorded, std::string_view f) {
      // With no recorded folder nothing matches, so a started chat without one refuses every
      // folder.
      if (!recorded) return false;
      std::string r = *recorded;
      // Only the recorded side is trimmed: "/w/a/" becomes "/w/a" and then equals the folder asked
      // for. The size check keeps a bare "/" from becoming empty.
      if (r.size() > 1 && r.back() == '/') r.pop_back();
      return r == f;
    };
    return chat_workspace_bind(lock, chat, folder, journal, matches);
  }
};

TEST_F(Binding, ANewChatTakesAnyFolderAndTheLastBindingWins) {
  store.chats["c"] = {0, nullptr};
  EXPECT_EQ(bind("c", "/w/a")->root, "c");
  EXPECT_EQ(bind("c", "/w/b")->root, "c");
  EXPECT_EQ(grants, (std::vector<std::string>{"c /w/a", "c /w/b"}));
  EXPECT_TRUE(locked_during_grant);
  // The lock must be gone after the bind, whereas the line above shows that it was still held
  // while the grant was written.
  EXPECT_FALSE(store_locked);
}

TEST_F(Binding, AStartedChatKeepsItsFolder) {
  store.chats["c"] = {2, json{{"workspace_root", "/w/a/"}}};
  EXPECT_TRUE(bind("c", "/w/a"));  // the same folder under another spelling
  EXPECT_EQ(bind("c", "/w/b").error(), kStartedChatFolderText);
  // Two binds but one grant: the refused one stopped before it wrote to the journal.
  EXPECT_EQ(grants.size(), 1u);

  // Without metadata the newest operation's folder is the recorded one.
  store.chats["d"] = {1, nullptr};
  newest_root["d"] = "/w/d";
  EXPECT_TRUE(bind("d", "/w/d"));
  EXPECT_EQ(bind("d", "/w/e").error(), kStartedChatFolderText);

  // Messages but never a folder: every folder is refused.
  store.chats["e"] = {3, json::object()};
  EXPECT_EQ(bind("e", "/w/a").error(), kStartedChatFolderText);
}

// A boolean `workspace_started` outweighs the message count both ways: "open" has 5 messages and
// still takes a new folder, while "closed" has none and keeps "/w/y".
TEST_F(Binding, TheMetadataFlagDecidesWhetherTheChatStarted) {
  store.chats["open"] = {5, json{{"workspace_started", false}}};
  EXPECT_TRUE(bind("open", "/w/x"));
  store.chats["closed"] = {0, json{{"workspace_started", true}, {"workspace_root", "/w/y"}}};
  EXPECT_EQ(bind("closed", "/w/x").error(), kStartedChatFolderText);
  EXPECT_TRUE(bind("closed", "/w/y"));
  store.chats["odd"] = {0, json{{"workspace_started", "yes"}}};  // not a boolean: messages decide
  // With the flag ignored, 0 messages mean the chat has not started, so the folder is accepted.
  EXPECT_TRUE(bind("odd", "/w/z"));
}

// The first three faults are set together and cleared one at a time, so each error shows which
// check comes first: the lock, the unreadable history, then the running turn.
TEST_F(Binding, RefusalsComeInTheirOrderAndWriteNothing) {
  store.chats["c"] = {1, json{{"workspace_root", "/w/a"}}};
  store.running.insert("c");
  store.unreadable = true;
  store_poisoned = true;
  EXPECT_EQ(bind("c", "/w/a").error(), "Estado ocupado");
  store_poisoned = false;
  EXPECT_EQ(bind("c", "/w/a").error(), "Historial ilegible: se preservó el archivo original; envío deshabilitado.");
  store.unreadable = false;
  EXPECT_EQ(bind("c", "/w/a").error(), "Espera a que termine el envío antes de autorizar la carpeta");
  store.running.clear();
  EXPECT_EQ(bind("x", "/w/a").error(), "Conversación inexistente");
  // The text equals that of the poisoned store, but `store_poisoned` is false by now, so this one
  // comes from the journal callbacks.
  journal_poisoned = true;
  EXPECT_EQ(bind("c", "/w/a").error(), "Estado ocupado");
  EXPECT_TRUE(grants.empty());
}

TEST(BlockingJobs, AFailedJobGivesItsStartersText) {
  TaskRuntime runtime(1, 1);
  auto ok = run_job<int>(runtime, kDecideJobFailed, [] { return std::expected<int, std::string>(7); });
  EXPECT_EQ(*ok, 7);
  // An error that the job returns passes through unchanged; the starter's text is not put in its
  // place.
  auto refused = run_job<int>(runtime, kDecideJobFailed,
                              [] { return std::expected<int, std::string>(std::unexpected("Decisión inválida")); });
  EXPECT_EQ(refused.error(), "Decisión inválida");
  // Only a throw brings out the starter's text, and the exception's own "boom" is dropped.
  auto failed = run_job<int>(runtime, kMissionJobFailed, []() -> std::expected<int, std::string> {
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(failed.error(), "Misión interrumpida");
  // A plan that fails is returned as it is and the mission is not advanced.
  int advanced = 0;
  auto skill = run_job<int>(runtime, kSkillJobFailed, [&]() -> std::expected<int, std::string> {
    // The failed plan returns before the increment, so `advanced` stays 0 and the plan's own text
    // is the result.
    std::expected<int, std::string> plan = std::unexpected(std::string("Skill o conversación inválida"));
    if (!plan) return plan;
    ++advanced;
    return *plan;
  });
  EXPECT_EQ(skill.error(), "Skill o conversación inválida");
  EXPECT_EQ(advanced, 0);
  EXPECT_EQ(browser_view_error("no display"), "No se pudo abrir el navegador: no display");
}

}  // namespace
}  // namespace kavro::app
