// The runtime starts its threads with the first work it is given, not when it is made: a run of
// the program that starts no asynchronous command pays for no thread.
#include "app/runtime/task_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace kavro::app {
namespace {

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(TaskRuntime, StartsThreadsWithTheFirstWorkAndRunsIt) {
  const std::size_t before = thread_count();
  TaskRuntime runtime(3, 2);
  EXPECT_EQ(thread_count(), before);

  // A task whose blocking job starts the second pool; both run and are joined.
  std::promise<int> answered;
  runtime.spawn([&] { answered.set_value(runtime.run_blocking([] { return 42; }).value_or(-1)); });
  EXPECT_EQ(answered.get_future().get(), 42);
  EXPECT_EQ(thread_count(), before + 5);
  runtime.join();
  EXPECT_EQ(thread_count(), before);
}

}  // namespace
}  // namespace kavro::app
