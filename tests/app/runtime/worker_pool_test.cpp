// Workers start as jobs need them, up to the limit; jobs that wait for one another all run; a
// join waits for the jobs that jobs post.
#include "app/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kavro::app {
namespace {

// Counts the jobs inside it and holds them until it is opened.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_inside(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

TEST(WorkerPool, StartsWorkersOnlyAsJobsNeedThemUpToTheLimit) {
  WorkerPool pool(3);
  EXPECT_EQ(pool.worker_count(), 0u);

  // Three jobs that each wait for the others run at once; a fourth waits for a free worker.
  Gate gate;
  std::atomic<int> finished{0};
  for (int n = 0; n < 4; ++n) {
    pool.post([&] {
      gate.enter();
      ++finished;
    });
  }
  gate.wait_inside(3);
  EXPECT_EQ(pool.worker_count(), 3u);
  gate.open();
  pool.join();
  EXPECT_EQ(finished.load(), 4);
  EXPECT_EQ(pool.worker_count(), 0u);

  // After a join, new work starts workers again.
  std::atomic<bool> ran{false};
  pool.post([&] { ran = true; });
  pool.join();
  EXPECT_TRUE(ran.load());
}

TEST(WorkerPool, AJobWaitingForALaterOneIsNeverLeftWithoutAWorker) {
  WorkerPool pool(2);
  std::mutex mutex;
  std::condition_variable done;
  bool later_ran = false;
  std::atomic<bool> first_done{false};
  pool.post([&] {
    // Posted from a job, while this worker is busy: a second worker must take it.
    pool.post([&] {
      std::lock_guard lock(mutex);
      later_ran = true;
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return later_ran; });
    first_done = true;
  });
  pool.join();
  EXPECT_TRUE(first_done.load());
}

TEST(WorkerPool, JoinWaitsForJobsPostedByRunningJobs) {
  WorkerPool pool(1);
  std::atomic<int> depth{0};
  std::function<void()> chain = [&] {
    if (++depth < 50) pool.post(chain);
  };
  pool.post(chain);
  pool.join();
  EXPECT_EQ(depth.load(), 50);
}

}  // namespace
}  // namespace kavro::app
