#pragma once
// Work handed to the main thread (the thread that runs the GLib main loop): answers, channel
// messages and application events are posted here from any thread and run on the main thread
// in posting order.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GMainContext GMainContext;

namespace kavro::app {

class MainThreadQueue {
 public:
  // `context` is the main context of the main thread (null: the global default context).
  explicit MainThreadQueue(GMainContext* context = nullptr);
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Safe from any thread. Runs `work` on the main thread after everything posted before it.
  void post(std::move_only_function<void()> work);

  // Runs what is queued now, on the calling (main) thread.
  void drain();

  struct Shared;  // the queue itself, shared with the scheduled main-loop source

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kavro::app
