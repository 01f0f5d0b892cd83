// Grants, revocation and the modes that approve, on a real private folder with a pinned clock.
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavro::flow_control {
namespace {

using agent::Mode;
using nlohmann::json;
using testing::TempDir;

agent::Operation operation(const std::string& id, const std::string& chat, const std::string& status) {
  agent::Operation op;
  op.id = id;
  op.conversation = chat;
  op.proposal = agent::Proposal{"write_file", "a.txt", "x", ""};
  op.status = records::OperationStatusText::from_text(status);
  return op;
}

agent::Mission mission(const std::string& id, const std::string& chat, records::MissionStatus status) {
  agent::Mission stored;
  stored.id = id;
  stored.conversation = chat;
  stored.status = status;
  return stored;
}

TEST(Grants, GrantRevokesPendingKeepsDefaultModeAndExpires) {
  TempDir dir;
  auto clock = std::make_shared<PinnedClock>(1000);
  auto runtime = agent_journal_restore(dir.path(), clock);
  {
    auto state = runtime->journal_state.lock();
    state->journal.operations = {operation("op-1", "chat-1", "PENDING"), operation("op-2", "chat-1", "PENDING"),
                                 operation("op-3", "chat-1", "DISPATCHED"), operation("op-4", "chat-2", "PENDING")};
    ExplicitPermission approval;
    approval.conversation = "chat-1";
    state->explicit_permissions.push_back(approval);
  }
  ASSERT_TRUE(agent_grant_permission(*runtime, "chat-1", "/w", Mode::Automatic).has_value());
  ASSERT_TRUE(agent_grant_permission(*runtime, "chat-1", "/w", Mode::FullControl).has_value());
  {
    auto state = runtime->journal_state.lock();
    const auto& ops = state->journal.operations;
    EXPECT_EQ(ops[0].status.text(), "REVOKED");
    EXPECT_EQ(ops[1].status.text(), "REVOKED");
    EXPECT_EQ(ops[2].status.text(), "DISPATCHED");
    EXPECT_EQ(ops[3].status.text(), "PENDING");
    EXPECT_EQ(state->journal.events.size(), 2u);
    EXPECT_EQ(state->journal.events[0]->at("safe_details"), json::parse(R"({"duration_ms":3600000,"mode":"Automatic"})"));
    EXPECT_EQ(state->live_grants.at("chat-1").generation, 2u);
    EXPECT_TRUE(state->explicit_permissions.empty());
    // A grant never changes the mode of other chats.
    EXPECT_EQ(state->journal.default_mode, Mode::Ask);
    EXPECT_EQ(agent_approving_mode(*state, "chat-1"), Mode::FullControl);
    EXPECT_EQ(agent_approving_mode(*state, "chat-2"), Mode::Ask);
  }
  auto live = agent_snapshot_value(*runtime, "chat-1").value();
  EXPECT_EQ(live["root"], "/w");
  EXPECT_EQ(live["expires"], 1000 + kGrantDurationMs);

  clock->set(1000 + kGrantDurationMs);
  auto expired = agent_snapshot_value(*runtime, "chat-1").value();
  EXPECT_EQ(expired["root"], nullptr);
  EXPECT_EQ(expired["mode"], "FullControl");  // the chat's preference is still shown
  EXPECT_EQ(agent_approving_mode(*runtime->journal_state.lock(), "chat-1"), Mode::Ask);  // but approves nothing
}

// A stop withdraws what waits for the person in the stopped chat (in every chat without one) and
// nothing else: waiting operations become REVOKED with an event each, missions waiting for approval
// CANCELLED with theirs, and the task approvals of those missions go. A stop with nothing waiting
// leaves the journal unwritten.
TEST(Grants, AStopWithdrawsWhatWaitsInTheStoppedChatsOnly) {
  using records::MissionStatus;
  struct Case {
    std::optional<std::string> stopped;
    std::vector<std::string> operations;  // op-1, op-2 of chat-1, then op-3 of chat-2
    std::vector<std::string> missions;    // m-1 waiting and m-2 running in chat-1, m-3 waiting in chat-2
    std::vector<std::string> tasks;       // the missions whose task approvals are left
    std::size_t events;
    bool saved;
  };
  const Case cases[] = {
      {"chat-1", {"REVOKED", "DISPATCHED", "PENDING"}, {"CANCELLED", "RUNNING", "WAITING_APPROVAL"}, {"m-2", "m-3"}, 2, true},
      {std::nullopt, {"REVOKED", "DISPATCHED", "REVOKED"}, {"CANCELLED", "RUNNING", "CANCELLED"}, {"m-2"}, 4, true},
      {"chat-3", {"PENDING", "DISPATCHED", "PENDING"}, {"WAITING_APPROVAL", "RUNNING", "WAITING_APPROVAL"}, {"m-1", "m-2", "m-3"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped.value_or("every chat"));
    TempDir dir;
    auto runtime = agent_journal_restore(dir.path(), std::make_shared<PinnedClock>(1000));
    {
      auto state = runtime->journal_state.lock();
      state->journal.operations = {operation("op-1", "chat-1", "PENDING"), operation("op-2", "chat-1", "DISPATCHED"),
                                   operation("op-3", "chat-2", "PENDING")};
      state->journal.missions = {mission("m-1", "chat-1", MissionStatus::WAITING_APPROVAL), mission("m-2", "chat-1", MissionStatus::RUNNING),
                                 mission("m-3", "chat-2", MissionStatus::WAITING_APPROVAL)};
      for (const auto& [chat, task] : {std::pair{"chat-1", "m-1"}, {"chat-1", "m-2"}, {"chat-2", "m-3"}}) {
        ExplicitPermission approval;
        approval.conversation = chat;
        approval.mission = task;
        state->explicit_permissions.push_back(approval);
      }
    }
    agent_stop(*runtime, c.stopped);
    auto state = runtime->journal_state.lock();
    std::vector<std::string> operations, missions, tasks;
    for (const auto& op : state->journal.operations) operations.emplace_back(op.status.text());
    for (const auto& stored : state->journal.missions) missions.emplace_back(stored.status.text());
    for (const auto& approval : state->explicit_permissions) tasks.push_back(approval.mission);
    EXPECT_EQ(operations, c.operations);
    EXPECT_EQ(missions, c.missions);
    EXPECT_EQ(state->journal.events.size(), c.events);
    if (c.events > 0) {
      EXPECT_EQ(state->journal.events[0]->at("execution_status"), "REVOKED");
      EXPECT_EQ(state->journal.events[0]->at("safe_details")["operation_id"], "op-1");
      EXPECT_EQ(state->journal.events.back()->at("execution_status"), "CANCELLED");
    }
    EXPECT_EQ(tasks, c.tasks);
    EXPECT_EQ(std::filesystem::exists(dir.path() / kJournalFileName), c.saved);
    EXPECT_TRUE(agent_turn_cancelled(runtime->cancellation, c.stopped.value_or("chat-1")));
  }
}

}  // namespace
}  // namespace kavro::flow_control
