#pragma once
// A turn's worth of state for the tool steps: the real agent runtime over a temporary private
// folder, an authorised temporary workspace, the turn's plan record, a recording event channel,
// and the context the dispatch would hand a step.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "flow_control/agent_runtime.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex {

class ToolStepsTest : public ::testing::Test {
 protected:
  static constexpr const char* kChat = "chat-1";

  void SetUp() override {
    root_ = std::filesystem::canonical(work_.path()).string();
    testing::write_file(work_ / "notes.txt", "alpha\nbeta needle\n");
    runtime_ = flow_control::agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    grant(agent::Mode::Ask);
  }

  // As the chat command does before a turn: a grant in `mode`, then new agent work admitted.
  void grant(agent::Mode mode) {
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, kChat, root_, mode).has_value());
    ASSERT_TRUE(flow_control::mission_ensure_none_active(*runtime_, kChat).has_value());
  }

  ToolStepContext context() {
    return ToolStepContext{.conversation_id = conversation_,
                           .user_message = user_message_,
                           .on_event = channel_,
                           .plan_state = plan_state_,
                           .agent_runtime = *runtime_,
                           .adaptive_mission = adaptive_mission_,
                           .observations = observations_,
                           .public_progress = public_progress_,
                           .approval_pending = approval_pending_,
                           .official_context_tokens = 1'234,
                           .turn_total_tokens = 5'678,
                           .automatic_compaction = automatic_compaction_,
                           .round_result = round_result_};
  }

  void set_plan(nlohmann::json items) { plan_state_.lock()->set_items(std::move(items)); }
  nlohmann::json plan() { return plan_state_.lock()->items(); }

  testing::TempDir private_;
  testing::TempDir work_;
  std::string root_;
  std::shared_ptr<flow_control::PinnedClock> clock_ = std::make_shared<flow_control::PinnedClock>(1'000'000);
  std::shared_ptr<flow_control::AgentRuntime> runtime_;

  std::string conversation_ = kChat;
  std::string user_message_ = "Revisa el proyecto y corrige las notas";
  testing::RecordedEvents events_;
  EventChannel channel_ = events_.channel();
  TurnPlanState plan_state_;
  std::optional<std::string> adaptive_mission_;
  std::vector<agent::Operation> observations_;
  std::vector<nlohmann::json> public_progress_;
  bool approval_pending_ = false;
  nlohmann::json automatic_compaction_ = nullptr;
  nlohmann::json round_result_ = {{"usage", {{"totalTokenCount", 42}}}};
};

}  // namespace kavro::vertex
