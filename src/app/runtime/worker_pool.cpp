#include "app/runtime/worker_pool.hpp"

#include <utility>

namespace kavro::app {

WorkerPool::WorkerPool(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // A new worker when the waiting ones are fewer than the jobs waiting for them: a job must never
  // wait behind a busy worker while the limit allows another (a job may wait for a later one).
  if (jobs_.size() > idle_ && running_ < max_workers_) {
    ++running_;
    workers_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (joining_) break;
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty() || joining_; });
      --idle_;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds is released before the next one is taken
    lock.lock();
  }
  --running_;
}

void WorkerPool::join() {
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
  }
  wake_.notify_all();
  // Jobs that run meanwhile may post more and so start workers: join until none is left.
  for (;;) {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (workers_.empty()) {
        joining_ = false;
        return;
      }
      ended.swap(workers_);
    }
    for (auto& worker : ended) worker.join();
  }
}

std::size_t WorkerPool::worker_count() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace kavro::app
