#include "app/runtime/task_runtime.hpp"

#include "app/runtime/worker_pool.hpp"

namespace kavro::app {

// Both pools start their threads as work arrives: a run that starts no asynchronous command
// (most runs of the command host) starts none of them.
struct TaskRuntime::Pools {
  Pools(std::size_t tasks, std::size_t blocking) : task_pool(tasks), blocking_pool(blocking) {}
  WorkerPool task_pool;
  WorkerPool blocking_pool;
};

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

TaskRuntime::~TaskRuntime() { join(); }

void TaskRuntime::spawn(std::move_only_function<void()> task) { pools_->task_pool.post(std::move(task)); }

void TaskRuntime::post_blocking(std::move_only_function<void()> job) { pools_->blocking_pool.post(std::move(job)); }

void TaskRuntime::join() {
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

}  // namespace kavro::app
