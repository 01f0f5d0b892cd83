#include "app/runtime/channel_outbox.hpp"

#include "app/runtime/main_thread_queue.hpp"

#include <memory>
#include <mutex>

namespace kavro::app {
namespace {

struct Outbox {
  ChannelOutbox::Deliver deliver;
  // Guards `pending` and `posted`: held to add a message (and queue its delivery) or to take the
  // batch, never while the batch is delivered.
  std::mutex mutex;
  std::vector<std::string> pending;
  bool posted = false;  // a delivery of `pending` is queued on the main thread

  void flush() {
    std::vector<std::string> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(pending);
      posted = false;
    }
    if (!batch.empty()) deliver(std::move(batch));
  }
};

}  // namespace

std::function<void(std::string)> ChannelOutbox::sender(MainThreadQueue& queue, Deliver deliver) {
  auto outbox = std::make_shared<Outbox>();
  outbox->deliver = std::move(deliver);
  return [&queue, outbox](std::string text) {
    std::lock_guard lock(outbox->mutex);
    outbox->pending.push_back(std::move(text));
    if (outbox->posted) return;
    outbox->posted = true;
    // Posted under the lock: a sender that finds the batch queued knows its delivery is ahead of
    // whatever it posts next, from any thread. The queue never runs work under its own lock.
    queue.post([outbox] { outbox->flush(); });
  };
}

}  // namespace kavro::app
