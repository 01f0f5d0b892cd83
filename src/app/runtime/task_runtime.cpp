#include "app/runtime/task_runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace kavro::app {

struct TaskRuntime::Pools {
  Pools(std::size_t tasks, std::size_t blocking) : task_pool(tasks), blocking_pool(blocking) {}
  asio::thread_pool task_pool;
  asio::thread_pool blocking_pool;
};

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

TaskRuntime::~TaskRuntime() { join(); }

void TaskRuntime::spawn(std::move_only_function<void()> task) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(task));
  asio::post(pools_->task_pool, [shared] { (*shared)(); });
}

void TaskRuntime::post_blocking(std::move_only_function<void()> job) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
  asio::post(pools_->blocking_pool, [shared] { (*shared)(); });
}

void TaskRuntime::join() {
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

}  // namespace kavro::app
