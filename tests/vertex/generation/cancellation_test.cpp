#include "vertex/generation/cancellation.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kavro::vertex {
namespace {

using namespace std::chrono_literals;

TEST(Cancellation, TheStopTextsAreExact) {
  EXPECT_EQ(kStoppedWhileWaiting.size(), 74u);
  EXPECT_EQ(kStoppedBeforeSending, "Generación detenida antes del envío");
  EXPECT_EQ(kStoppedBetweenChunks, "Generación detenida; Google puede contabilizar el uso ya procesado.");
}

TEST(Cancellation, AJobWaitEndsWithTheJobOrAStop) {
  std::atomic<bool> stop{false};
  {
    std::promise<int> promise;
    auto future = promise.get_future();
    promise.set_value(7);
    const auto awaited = cancellable_generation_await(future, &stop);
    EXPECT_EQ(awaited.end, AwaitEnd::done);
    EXPECT_EQ(awaited.value, 7);
  }
  {
    std::promise<int> promise;
    auto future = promise.get_future();
    promise.set_exception(std::make_exception_ptr(std::runtime_error("job failed")));
    EXPECT_EQ(cancellable_generation_await(future, &stop).end, AwaitEnd::failed);
  }
  {
    // Set before the wait starts: the job is never looked at, and its result stays unclaimed.
    std::promise<int> promise;
    auto future = promise.get_future();
    promise.set_value(1);
    stop = true;
    EXPECT_EQ(cancellable_generation_await(future, &stop).end, AwaitEnd::stopped);
    EXPECT_TRUE(future.valid());
    stop = false;
  }
  {
    // Set while the job runs: the wait ends and the job finishes on its own.
    std::promise<int> promise;
    auto future = promise.get_future();
    std::thread stopper([&stop] {
      std::this_thread::sleep_for(100ms);
      stop = true;
    });
    EXPECT_EQ(cancellable_generation_await(future, &stop).end, AwaitEnd::stopped);
    stopper.join();
    promise.set_value(2);
  }
}

}  // namespace
}  // namespace kavro::vertex
