// A channel's messages reach the main thread in batches, in sending order, ahead of whatever
// their senders post after them.
#include "app/runtime/channel_outbox.hpp"
#include "app/runtime/main_thread_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kavro::app {
namespace {

TEST(ChannelOutbox, ABurstArrivesAsOneBatchInOrderAndAheadOfLaterWork) {
  GMainContext* context = g_main_context_new();
  MainThreadQueue queue(context);
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> order;  // messages and later work as the main thread saw them
  auto send = ChannelOutbox::sender(queue, [&](std::vector<std::string> texts) {
    batches.push_back(texts);
    order.insert(order.end(), texts.begin(), texts.end());
  });

  // A burst sent while the main thread is busy, then the command's answer.
  std::thread sender([&] {
    for (int n = 0; n < 500; ++n) send(std::to_string(n));
    queue.post([&] { order.push_back("answer"); });
  });
  sender.join();
  queue.drain();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(order.size(), 501u);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(order[n], std::to_string(n));
  EXPECT_EQ(order.back(), "answer");

  // Several senders at once, with the main thread delivering meanwhile: every message once, each
  // sender's messages in order and ahead of what that sender posts after them.
  order.clear();
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([&, s] {
      for (int n = 0; n < 300; ++n) send(std::to_string(s) + ":" + std::to_string(n));
      queue.post([&, s] { order.push_back(std::to_string(s) + ":done"); });
    });
  }
  std::thread main_loop_stand_in([&] {
    while (order.size() < 4 * 301) queue.drain();
  });
  for (auto& thread : senders) thread.join();
  main_loop_stand_in.join();
  for (int s = 0; s < 4; ++s) {
    int next = 0;
    const std::string prefix = std::to_string(s) + ":";
    for (const std::string& item : order) {
      if (!item.starts_with(prefix)) continue;
      if (item == prefix + "done") {
        EXPECT_EQ(next, 300) << item;
      } else {
        EXPECT_EQ(item, prefix + std::to_string(next)) << s;
        ++next;
      }
    }
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace kavro::app
