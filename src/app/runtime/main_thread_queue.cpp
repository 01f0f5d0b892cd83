/*
 * Collects callables under a mutex and runs them from a GLib source on the chosen main context.
 * The first post into an idle queue attaches a source; later posts only append until the run loop
 * finds nothing pending. The source holds its own reference to the shared state, so a run already
 * scheduled can outlive the queue object.
 */
#include "app/runtime/main_thread_queue.hpp"

#include <glib.h>

namespace kavro::app {

struct MainThreadQueue::Shared {
  GMainContext* context = nullptr;
  // Guards `pending` and `scheduled`: held only to append or take work, never while it runs.
  std::mutex mutex;
  std::deque<std::move_only_function<void()>> pending;
  bool scheduled = false;

  void run_pending() {
    for (;;) {
      std::deque<std::move_only_function<void()>> batch;
      {
        std::lock_guard lock(mutex);
        if (pending.empty()) {
          // Cleared under the same lock that saw the queue empty, so a post either has its work
          // taken by this loop or schedules a new source.
          scheduled = false;
          return;
        }
        batch.swap(pending);
      }
      for (auto& work : batch) work();
    }
  }
};

namespace {

gboolean run_on_main(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<MainThreadQueue::Shared>*>(data);
  (*holder)->run_pending();
  return G_SOURCE_REMOVE;
}

void free_holder(gpointer data) { delete static_cast<std::shared_ptr<MainThreadQueue::Shared>*>(data); }

}  // namespace

MainThreadQueue::MainThreadQueue(GMainContext* context) : shared_(std::make_shared<Shared>()) {
  shared_->context = context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default());
}

MainThreadQueue::~MainThreadQueue() { g_main_context_unref(shared_->context); }

void MainThreadQueue::post(std::move_only_function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->pending.push_back(std::move(work));
    if (!shared_->scheduled) {
      shared_->scheduled = true;
      schedule = true;
    }
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where busier sources could hold posted work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_on_main, new std::shared_ptr<Shared>(shared_), free_holder);
    g_source_attach(source, shared_->context);
    g_source_unref(source);
  }
}

void MainThreadQueue::drain() { shared_->run_pending(); }

}  // namespace kavro::app
