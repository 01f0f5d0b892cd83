#pragma once
// The asynchronous runtime: a pool of task workers for asynchronous commands and a separate
// blocking pool for their blocking work (files, child processes, dialogs, provider calls).
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kavro::app {

class TaskRuntime {
 public:
  // A chat turn holds its task for the whole turn and five chats may run turns at once, so the
  // task pool leaves room for them beside the other asynchronous commands.
  explicit TaskRuntime(std::size_t task_threads = 12, std::size_t blocking_threads = 8);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a task; nothing awaits it.
  void spawn(std::move_only_function<void()> task);

  // Runs `job` once on the blocking pool and waits for it (call from a task, never from the main
  // thread). None when the job failed by an exception: the starter reports its own text.
  template <typename F>
  auto run_blocking(F job) -> std::optional<decltype(job())> {
    using T = decltype(job());
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    post_blocking([promise, job = std::move(job)]() mutable {
      try {
        promise->set_value(job());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      return std::optional<T>(result.get());
    } catch (...) {
      return std::nullopt;
    }
  }

  // Starts `job` on the blocking pool; nothing awaits it (the job reports its own outcome).
  void post_blocking(std::move_only_function<void()> job);

  // Waits for every started task and job to finish; no new work may be started meanwhile.
  void join();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace kavro::app
