// A mission's stages take the statuses of the operations they produced, by name, when the
// mission advances. A real runtime on a real authorised folder.
#include "flow_control/mission_advance.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/pinned_clock.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

#include <gtest/gtest.h>

namespace kavro::flow_control {
namespace {

namespace fs = std::filesystem;
using agent::Mode;
using agent::Proposal;
using testing::TempDir;
using testing::write_file;

class MissionAdvanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    write_file(fs::path(root_) / "a.txt", "old line\n");
    runtime_ = agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    ASSERT_TRUE(agent_grant_permission(*runtime_, "chat-1", root_, Mode::Ask).has_value());
  }
  // A one-stage mission advanced until its operation waits for approval.
  agent::Mission waiting_mission() {
    agent::MissionStep step;
    step.id = "find";
    step.proposal = Proposal{"write_file", "b.txt", "new", ""};
    EXPECT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
    auto created = mission_create_from_plan(*runtime_, "chat-1", "Buscar", {step}, {});
    EXPECT_TRUE(created.has_value()) << created.error();
    auto advanced = mission_advance(*runtime_, "chat-1", created->id);
    EXPECT_TRUE(advanced.has_value()) << advanced.error();
    return advanced.value_or(agent::Mission{});
  }
  void set_operation_status(const std::string& id, records::OperationStatusText status) {
    auto state = runtime_->journal_state.lock();
    for (auto& operation : state->journal.operations) {
      if (operation.id == id) operation.status = status;
    }
  }

  TempDir private_;
  TempDir work_;
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'000'000);
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(MissionAdvanceTest, AStageTakesItsOperationsStatusAndFailedForOneItDoesNotKnow) {
  const struct {
    const char* operation;  // the status the operation holds when the mission advances again
    const char* stage;
    const char* mission;
    const char* error;
  } cases[] = {
      {"PENDING", "PENDING", "WAITING_APPROVAL", "Etapa find: PENDING. No se repetirá automáticamente."},
      {"DENIED", "DENIED", "PARTIAL", "Etapa find: DENIED. No se repetirá automáticamente."},
      // A status written by another program is kept in the journal; the stage reads it as failed.
      {"ON_HOLD", "FAILED", "PARTIAL", "Etapa find: FAILED. No se repetirá automáticamente."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const agent::Mission waiting = waiting_mission();
    ASSERT_EQ(waiting.status, records::MissionStatus::WAITING_APPROVAL);
    ASSERT_EQ(waiting.steps.size(), 1u);
    ASSERT_TRUE(waiting.steps[0].operation.has_value());
    set_operation_status(*waiting.steps[0].operation, records::OperationStatusText::from_text(c.operation));

    auto advanced = mission_advance(*runtime_, "chat-1", waiting.id);
    ASSERT_TRUE(advanced.has_value()) << advanced.error();
    EXPECT_EQ(advanced->steps[0].status.text(), c.stage);
    EXPECT_EQ(advanced->status.text(), c.mission);
    EXPECT_EQ(advanced->error.value_or(""), c.error);
    {
      auto state = runtime_->journal_state.lock();  // released before the mission is cancelled
      for (const auto& operation : state->journal.operations) {
        if (operation.id == *waiting.steps[0].operation) {
          EXPECT_EQ(operation.status.text(), c.operation);
        }
      }
    }
    ASSERT_TRUE(mission_cancel(*runtime_, "chat-1", waiting.id).has_value());
  }
}

}  // namespace
}  // namespace kavro::flow_control
