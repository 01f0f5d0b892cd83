#include "app/runtime/task_runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <mutex>
#include <optional>

namespace kavro::app {

// Each pool starts its threads with its first piece of work: a run that starts no asynchronous
// command (most runs of the command host) starts no thread at all.
struct TaskRuntime::Pools {
  // One pool, made by the first call of `get`.
  struct LazyPool {
    explicit LazyPool(std::size_t count) : threads(count) {}

    asio::thread_pool& get() {
      std::call_once(made, [this] {
        pool.emplace(threads);
        started.store(true, std::memory_order_release);
      });
      return *pool;
    }
    void join() {
      if (started.load(std::memory_order_acquire)) pool->join();
    }

    const std::size_t threads;
    std::once_flag made;
    std::optional<asio::thread_pool> pool;  // set once, by `made`
    std::atomic<bool> started{false};
  };

  Pools(std::size_t tasks, std::size_t blocking) : task_pool(tasks), blocking_pool(blocking) {}
  LazyPool task_pool;
  LazyPool blocking_pool;
};

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

TaskRuntime::~TaskRuntime() { join(); }

void TaskRuntime::spawn(std::move_only_function<void()> task) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(task));
  asio::post(pools_->task_pool.get(), [shared] { (*shared)(); });
}

void TaskRuntime::post_blocking(std::move_only_function<void()> job) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
  asio::post(pools_->blocking_pool.get(), [shared] { (*shared)(); });
}

void TaskRuntime::join() {
  // The task pool first: its tasks may still start the blocking pool.
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

}  // namespace kavro::app
