// Source excerpts of pages a chat read, attachment receipts, web searches and steering notes, on
// a real private folder.
#include "flow_control/pinned_clock.hpp"
#include "flow_control/receipts.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::flow_control {
namespace {

using nlohmann::json;
using testing::TempDir;

class ReceiptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = agent_journal_restore(dir_.path(), std::make_shared<PinnedClock>(7));
    agent::Operation page;
    page.id = "op-1-0";
    page.conversation = "chat-1";
    page.proposal = agent::Proposal{"web_read", "", "", "https://example.org/"};
    page.status = records::OperationStatus::COMPLETED;
    page.result = json{{"text", "ñandú corre"}, {"url", "https://example.org/"}, {"sha256", "ab"}};
    runtime_->journal_state.lock()->journal.operations.push_back(page);
  }
  TempDir dir_;
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(ReceiptsTest, ExcerptsCountCharactersAndStayInTheirChat) {
  auto excerpt = agent_read_source_excerpt(*runtime_, "chat-1", "op-1-0", 1, 4).value();
  EXPECT_EQ(excerpt["text"], "andú");
  EXPECT_EQ(excerpt["end"], 5);
  EXPECT_EQ(excerpt["available_characters"], 11);
  EXPECT_EQ(agent_read_source_excerpt(*runtime_, "chat-1", "op-1-0", 10, 16000).value()["text"], "e");
  const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::string>> refused = {
      {"chat-1", 0, 0, "Rango de fuente inválido"},
      {"chat-1", 0, 16001, "Rango de fuente inválido"},
      {"chat-1", 262145, 1, "Rango de fuente inválido"},
      {"chat-1", 11, 1, "Rango fuera de la fuente"},
      {"chat-2", 0, 1, "Fuente no recuperada en este chat"},
  };
  for (const auto& [chat, start, length, error] : refused) {
    EXPECT_EQ(agent_read_source_excerpt(*runtime_, chat, "op-1-0", start, length).error(), error) << start;
  }
  EXPECT_EQ(runtime_->journal_state.lock()->journal.events.size(), 2u);
}

TEST_F(ReceiptsTest, AttachmentReceiptsAndSearchesAreRecordedWithinBounds) {
  json receipt{{"conversation_id", "chat-1"}, {"attachment_id", "a1"}, {"analysis", {{"coverage", "FULL"}}},
               {"status", "DONE"}};
  ASSERT_TRUE(agent_record_attachment_receipt(*runtime_, "chat-1", receipt).has_value());
  EXPECT_EQ(agent_record_attachment_receipt(*runtime_, "chat-2", receipt).error(), "Recibo de adjunto fuera del chat");
  receipt["name"] = std::string(9000, 'n');
  EXPECT_EQ(agent_record_attachment_receipt(*runtime_, "chat-1", receipt).error(), "Recibo de adjunto fuera de límites");
  ASSERT_TRUE(agent_record_web_search(*runtime_, "chat-1", "precio -----BEGIN PRIVATE KEY-----", json::object(),
                                      json{{"tokens", 3}})
                  .has_value());
  auto state = runtime_->journal_state.lock();
  ASSERT_EQ(state->journal.events.size(), 2u);
  EXPECT_EQ(state->journal.events[0]->at("safe_details")["coverage"], "FULL");
  EXPECT_EQ(state->journal.events[1]->at("safe_details")["query"], "[contenido sensible omitido]");
}

TEST_F(ReceiptsTest, SteeringNotesAreTakenOnceInOrder) {
  ASSERT_TRUE(agent_push_steering_note(*runtime_, "chat-1", "uno").has_value());
  ASSERT_TRUE(agent_push_steering_note(*runtime_, "chat-1", "dos").has_value());
  EXPECT_EQ(agent_take_steering_notes(*runtime_, "chat-1"), (std::vector<std::string>{"uno", "dos"}));
  EXPECT_TRUE(agent_take_steering_notes(*runtime_, "chat-1").empty());
}

}  // namespace
}  // namespace kavro::flow_control
