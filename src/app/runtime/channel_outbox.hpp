#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavro::app {

class MainThreadQueue;

// The messages of one channel on their way to the page. A command sends them from its own
// thread; they reach the main thread in batches, so that a burst (a streamed answer arriving at
// once) costs the page one delivery instead of one per message. Order is kept within the channel
// and against everything posted to the queue after a message was sent.
class ChannelOutbox {
 public:
  // Runs on the main thread with the messages gathered since the last batch, in sending order.
  using Deliver = std::function<void(std::vector<std::string> texts)>;

  // A sender for one channel; safe from any thread, and alive as long as any copy of it.
  static std::function<void(std::string text)> sender(MainThreadQueue& queue, Deliver deliver);
};

}  // namespace kavro::app
