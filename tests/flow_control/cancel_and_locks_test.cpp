#include "common/cancel_flag.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "support/poison.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <thread>

namespace kavro::flow_control {
namespace {

using kavro::testing::poison;

TEST(CancelFlags, AStoppedChatStaysCancelledAndSharesOneFlag) {
  AgentCancellation cancellation;
  EXPECT_FALSE(agent_turn_cancelled(cancellation, "quiet"));
  agent_cancel_chat(cancellation, "never-ran");
  EXPECT_TRUE(agent_turn_cancelled(cancellation, "never-ran"));
  EXPECT_FALSE(agent_turn_cancelled(cancellation, "quiet"));

  const common::CancelFlag held = agent_chat_cancel_flag(cancellation, "quiet");
  std::thread stopper([&] { agent_cancel_chat(cancellation, "quiet"); });
  stopper.join();
  EXPECT_TRUE(held->load());
}

TEST(CancelFlags, StopAllCancelsEveryChatIncludingOnesSeenLater) {
  AgentCancellation cancellation;
  const common::CancelFlag before = agent_chat_cancel_flag(cancellation, "before");
  cancellation.stop_all->store(true);
  EXPECT_TRUE(agent_turn_cancelled(cancellation, "before"));
  EXPECT_TRUE(agent_turn_cancelled(cancellation, "later"));
  EXPECT_TRUE(agent_chat_cancel_flag(cancellation, "later")->load());  // born set
  // Admitting new work clears the stop-all flag and then the chat's own flag.
  cancellation.stop_all->store(false);
  EXPECT_FALSE(agent_turn_cancelled(cancellation, "before"));  // existed before the stop-all
  EXPECT_TRUE(agent_turn_cancelled(cancellation, "later"));    // born while it was set
  agent_chat_cancel_flag(cancellation, "later")->store(false);
  EXPECT_FALSE(agent_turn_cancelled(cancellation, "later"));
}

TEST(CancelFlags, APoisonedRegistryFallsBackToTheStopAllFlag) {
  AgentCancellation cancellation;
  poison(cancellation.flags);
  EXPECT_EQ(agent_chat_cancel_flag(cancellation, "a"), cancellation.stop_all);
  agent_cancel_chat(cancellation, "a");
  EXPECT_TRUE(agent_turn_cancelled(cancellation, "b"));
}

TEST(RootOperationLock, ChatsOnOneFolderShareALockOthersKeyByTheirId) {
  RootLockRegistry registry;
  const GrantRootLookup grants = [](std::string_view chat) -> std::expected<std::optional<std::string>, std::string> {
    if (chat == "c1" || chat == "c2") return std::optional<std::string>("/home/u/project");
    if (chat == "busy") return std::unexpected("poisoned journal");
    return std::optional<std::string>();
  };
  auto first = agent_root_operation_lock(grants, registry, "c1");
  auto second = agent_root_operation_lock(grants, registry, "c2");
  auto lone = agent_root_operation_lock(grants, registry, "c3");
  ASSERT_TRUE(first && second && lone);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, *lone);
  EXPECT_EQ(*lone, *agent_root_operation_lock(grants, registry, "c3"));
  EXPECT_EQ(registry.lock()->count("c3"), 1u);
  EXPECT_EQ(agent_root_operation_lock(grants, registry, "busy").error(), "Estado ocupado");

  // While one operation holds the folder, another on the same folder waits.
  std::unique_lock<std::mutex> held(**first);
  EXPECT_FALSE((*second)->try_lock());
  held.unlock();

  poison(registry);
  EXPECT_EQ(agent_root_operation_lock(grants, registry, "c1").error(), "Estado ocupado");
}

TEST(MissionRunRelease, RemovesOnlyThisRunsEntries) {
  Guarded<std::map<std::string, std::string, std::less<>>> active;
  Guarded<std::map<std::string, std::string, std::less<>>> running;
  Guarded<std::set<std::string, std::less<>>> advancing;
  active.lock()->emplace("chat", "m-2");  // a newer run of the same chat
  running.lock()->emplace("chat", "m-1");
  advancing.lock()->insert("chat");
  mission_run_release({"chat", "m-1", &active, &running, &advancing});
  EXPECT_EQ(active.lock()->at("chat"), "m-2");
  EXPECT_EQ(running.lock()->count("chat"), 0u);
  EXPECT_EQ(advancing.lock()->count("chat"), 0u);

  running.lock()->emplace("chat", "m-2");
  poison(active);
  mission_run_release({"chat", "m-2", &active, &running, &advancing});
  EXPECT_EQ(active.lock()->count("chat"), 1u);  // skipped: poisoned
  EXPECT_EQ(running.lock()->count("chat"), 0u);
}

struct Op {
  std::string id;
  int tag = 0;
};

std::vector<std::string> ids(const std::vector<Op>& ops) {
  std::vector<std::string> out;
  for (const Op& op : ops) out.push_back(op.id + ":" + std::to_string(op.tag));
  return out;
}

TEST(InsertionSortOperations, OrdersByReferencePositionAbsentLastStable) {
  const std::vector<Op> reference = {{"a"}, {"b"}, {"c"}};
  std::vector<Op> ops = {{"x", 1}, {"c", 2}, {"a", 3}, {"y", 4}, {"b", 5}, {"a", 6}};
  insertion_sort_operations(ops, reference);
  EXPECT_EQ(ids(ops), (std::vector<std::string>{"a:3", "a:6", "b:5", "c:2", "x:1", "y:4"}));

  // Longer lists get the same order from the general sort.
  std::mt19937 random(7);
  std::vector<Op> many;
  for (int i = 0; i < 200; ++i) many.push_back({std::string(1, static_cast<char>('a' + random() % 6)), i});
  std::vector<Op> by_insertion = many;
  insertion_sort_operations(by_insertion, reference);
  sort_operations_by_reference(many, reference);
  EXPECT_EQ(ids(many), ids(by_insertion));
}

}  // namespace
}  // namespace kavro::flow_control
