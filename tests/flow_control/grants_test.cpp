// Grants, revocation and the modes that approve, on a real private folder with a pinned clock.
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace kavro::flow_control
