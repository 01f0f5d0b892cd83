// The journal store on real private folders: restore with the restart rules, the earlier
// location, unreadable files left untouched, saves and their failures, events.
#include "flow_control/agent_runtime.hpp"
#include "flow_control/pinned_clock.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kavro::flow_control {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;

constexpr const char* kStored =
    R"({"default_mode":"Automatic","mode_preferences":{"chat-1":"FullControl"},"operations":[)"
    R"({"id":"op-1-0","conversation":"chat-1","proposal":{"capability":"write_file","path":"a.txt","text":"x","query":""},)"
    R"("status":"DISPATCHED","requested":1,"expires":600001,"root":null,"grant_generation":null,"before_hash":null,)"
    R"("diff":"","result":null,"duration_ms":0,"checkpoint":null,"after_hash":null}],"events":[],"missions":[]})";

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::shared_ptr<PinnedClock> clock_at(std::uint64_t ms) { return std::make_shared<PinnedClock>(ms); }

TEST(JournalStore, NoFileGivesEmptyJournalInAskAndSavesCompactly) {
  TempDir dir;
  auto root = dir.path() / "private-r8";
  auto runtime = agent_journal_restore(root, clock_at(5));
  auto state = runtime->journal_state.lock();
  EXPECT_FALSE(state->journal_illegible);
  EXPECT_EQ(state->journal.default_mode, agent::Mode::Ask);
  agent_append_event(*state, "chat-1", "permission", "GRANTED", json{{"mode", "Ask"}});
  agent_append_event(*state, "chat-1", "permission", "REVOKED", json::object());
  ASSERT_TRUE(agent_journal_save(*state).has_value());
  EXPECT_EQ(read_file(root / "agent-r7.json"),
            R"({"default_mode":"Ask","mode_preferences":{},"operations":[],"events":[)"
            R"({"capability":"permission","conversation_id":"chat-1","event_id":"evt-5-0","execution_status":"GRANTED",)"
            R"("safe_details":{"mode":"Ask"},"timestamp":5},)"
            R"({"capability":"permission","conversation_id":"chat-1","event_id":"evt-5-1","execution_status":"REVOKED",)"
            R"("safe_details":{},"timestamp":5}],"missions":[]})");
  EXPECT_FALSE(fs::exists(root / "agent-r7.pending"));
}

TEST(JournalStore, RestartExpiresDispatchedOperationsInMemoryOnly) {
  TempDir dir;
  auto root = dir.path() / "private-r8";
  write(root / "agent-r7.json", kStored);
  auto runtime = agent_journal_restore(root, clock_at(9));
  auto state = runtime->journal_state.lock();
  ASSERT_FALSE(state->journal_illegible);
  EXPECT_EQ(state->journal.operations.at(0).status.text(), "EXPIRED");
  EXPECT_EQ(state->journal.default_mode, agent::Mode::Automatic);
  EXPECT_TRUE(state->live_grants.empty());
  EXPECT_EQ(read_file(root / "agent-r7.json"), kStored);  // nothing written until the next save
  ASSERT_TRUE(agent_journal_save(*state).has_value());
  EXPECT_NE(read_file(root / "agent-r7.json").find(R"("status":"EXPIRED")"), std::string::npos);
}

TEST(JournalStore, EarlierLocationIsReadAndSavedAtThePrimaryPlace) {
  TempDir dir;
  auto root = dir.path() / "private-r8";
  write(dir.path() / "agent-r7.json", kStored);
  auto runtime = agent_journal_restore(root, clock_at(9));
  auto state = runtime->journal_state.lock();
  ASSERT_EQ(state->journal.operations.size(), 1u);
  ASSERT_TRUE(agent_journal_save(*state).has_value());
  EXPECT_TRUE(fs::exists(root / "agent-r7.json"));
  EXPECT_EQ(read_file(dir.path() / "agent-r7.json"), kStored);

  // Only a folder named private-r8 looks at its parent.
  auto other = agent_journal_restore(dir.path() / "private", clock_at(9));
  EXPECT_TRUE(other->journal_state.lock()->journal.operations.empty());
}

TEST(JournalStore, UnreadableFilesBlockEverySaveAndStayUntouched) {
  const std::vector<std::string> stored = {"garbage", "{\"operations\":[]}", "[1,2,3,4,5,6]", "\xff\xfe"};
  for (const auto& bytes : stored) {
    TempDir dir;
    auto root = dir.path() / "private-r8";
    write(root / "agent-r7.json", bytes);
    auto runtime = agent_journal_restore(root, clock_at(1));
    {
      auto state = runtime->journal_state.lock();
      EXPECT_TRUE(state->journal_illegible) << bytes;
      EXPECT_TRUE(state->journal.operations.empty());
      EXPECT_EQ(agent_journal_save(*state).error(), "Registro R7 ilegible; original preservado");
    }
    EXPECT_EQ(mission_get(*runtime, "chat-1", "mission-1-0").error(), "Registro R7 ilegible; original preservado");
    EXPECT_EQ(read_file(root / "agent-r7.json"), bytes);
  }
}

TEST(JournalStore, StoredFileAtTheSizeLimitIsUnreadable) {
  TempDir dir;
  auto root = dir.path() / "private-r8";
  fs::create_directories(root);
  // A sparse file of exactly the limit: refused by its size before anything is read.
  {
    std::ofstream(root / "agent-r7.json", std::ios::binary) << kStored;
  }
  fs::resize_file(root / "agent-r7.json", agent::kJournalTextLimitBytes);
  auto runtime = agent_journal_restore(root, clock_at(1));
  EXPECT_TRUE(runtime->journal_state.lock()->journal_illegible);
  EXPECT_EQ(fs::file_size(root / "agent-r7.json"), agent::kJournalTextLimitBytes);
}

TEST(JournalStore, SaveFailuresKeepTheStoredFileAndTheMemory) {
  TempDir dir;
  {
    // The pending file's place is taken by a folder.
    auto root = dir.path() / "a";
    write(root / "agent-r7.json", kStored);
    fs::create_directories(root / "agent-r7.pending" / "x");
    auto runtime = agent_journal_restore(root, clock_at(1));
    auto state = runtime->journal_state.lock();
    agent_append_event(*state, "chat-1", "mission", "CREATED", json::object());
    auto saved = agent_journal_save(*state);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "No se pudo guardar registro: una carpeta ocupa agent-r7.pending; se apartará al reiniciar");
    EXPECT_EQ(read_file(root / "agent-r7.json"), kStored);
    EXPECT_EQ(state->journal.events.size(), 1u);
  }
  {
    // The private folder's place is taken by a file.
    auto root = dir.path() / "b";
    write(root, "file");
    auto runtime = agent_journal_restore(root, clock_at(1));
    auto state = runtime->journal_state.lock();
    EXPECT_EQ(agent_journal_save(*state).error(), "Almacenamiento no disponible");
  }
}

TEST(JournalStore, OperationEventsAndMissionLookup) {
  TempDir dir;
  auto runtime = agent_journal_restore(dir.path(), clock_at(42));
  {
    auto state = runtime->journal_state.lock();
    agent::Operation operation;
    operation.id = "op-42-0";
    operation.conversation = "chat-1";
    operation.proposal = agent::Proposal{"write_file", "a.txt", "x", ""};
    operation.duration_ms = 3;
    operation_set_status_with_event(*state, operation, "COMPLETED");
    EXPECT_EQ(state->journal.events.at(0).get(),
              json::parse(R"({"capability":"write_file","conversation_id":"chat-1","event_id":"evt-42-0",)"
                          R"("execution_status":"COMPLETED","safe_details":{"duration_ms":3,"operation_id":"op-42-0",)"
                          R"("path":"a.txt"},"timestamp":42})"));
    agent::Mission mission;
    mission.id = "mission-1-0";
    mission.conversation = "chat-1";
    state->journal.missions.push_back(mission);
  }
  EXPECT_EQ(mission_get(*runtime, "chat-1", "mission-1-0")->id, "mission-1-0");
  EXPECT_EQ(mission_get(*runtime, "chat-2", "mission-1-0").error(), "Misión inexistente");
}

TEST(JournalStore, StoppingEveryChatReachesFlagsNotYetCreated) {
  TempDir dir;
  auto runtime = agent_journal_restore(dir.path(), clock_at(1));
  auto existing = flow_control::agent_chat_cancel_flag(runtime->cancellation, "chat-1");
  agent_cancel_all_chats(*runtime);
  EXPECT_TRUE(existing->load());
  EXPECT_TRUE(flow_control::agent_turn_cancelled(runtime->cancellation, "chat-new"));
}

}  // namespace
}  // namespace kavro::flow_control
