#pragma once
// A pool of worker threads started as work needs them, up to a limit: a process that posts no
// work starts no thread. Each posted job runs on a worker at once when one is free or can still
// be started, otherwise when a worker finishes its job; jobs start in posting order.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavro::app {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_workers);
  ~WorkerPool();  // joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Safe from any thread, a job of the pool's included.
  void post(std::move_only_function<void()> job);

  // Waits until every posted job has run, jobs posted meanwhile by running jobs included, and
  // every worker has ended. Work posted later starts workers again.
  void join();

  // Workers running now (for tests).
  std::size_t worker_count() const;

 private:
  void work();

  const std::size_t max_workers_;
  // Guards every member below. Held only to take or add a job or a worker, never while a job
  // runs; no other lock is taken while it is held.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;     // workers waiting for a job
  std::size_t running_ = 0;  // workers started and not yet ended
  bool joining_ = false;     // workers end once no job is left
};

}  // namespace kavro::app
