#include "vertex/pipeline/steer_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flow_control/receipts.hpp"
#include "support/poison.hpp"
#include "support/stored_store.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex::pipeline {
namespace {

// A store whose chat "c1" has a running turn, saved under `folder`.
VertexStore running_chat(std::filesystem::path folder) {
  VertexStore store;
  store.data = default_data(configured_identity());
  store.data.consent = true;
  records::Conversation chat;
  chat.id = "c1";
  store.data.conversations.push_back(chat);
  store.folder = std::move(folder);
  store.running["c1"];
  return store;
}

TEST(SteerCommands, ANoteWhoseSaveFailsLeavesTheChatAsItWasAndIsNotQueued) {
  testing::TempDir temp;
  // The private folder's place is taken by a file, so the store cannot be written.
  testing::write_file(temp.path() / "private", "not a folder");
  VertexState state{running_chat(temp.path() / "private" / "inner")};
  flow_control::AgentRuntime runtime;

  const auto answer = vertex_steer(state, runtime, 1, "c1", "Añade una conclusión");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No se pudo crear almacenamiento local");
  EXPECT_TRUE(state.lock()->data.conversations[0].messages.empty());
  EXPECT_TRUE(flow_control::agent_take_steering_notes(runtime, "c1").empty());
}

TEST(SteerCommands, ABusyStoreOrQueueRefusesTheNote) {
  testing::TempDir temp;
  {
    VertexState state{running_chat(temp.path())};
    flow_control::AgentRuntime runtime;
    testing::poison(state);
    EXPECT_EQ(vertex_steer(state, runtime, 1, "c1", "Hola").error(), "Estado ocupado");
  }
  VertexState state{running_chat(temp.path())};
  flow_control::AgentRuntime runtime;
  testing::poison(runtime.steering_notes);
  EXPECT_EQ(vertex_steer(state, runtime, 1, "c1", "Hola").error(), "Estado ocupado");
  // The message that could not be queued is neither kept nor saved.
  EXPECT_TRUE(state.lock()->data.conversations[0].messages.empty());
  EXPECT_EQ(kavro::testing::read_store_file(temp.path() / "gateway-r7.json").find("Hola"), std::string::npos);
}

}  // namespace
}  // namespace kavro::vertex::pipeline
