#pragma once
// A channel that stands in for the interface's event channel in tests: it keeps every message
// it is given, in arrival order, and can wait until a number of them arrived. Set `refuse` to
// make its deliveries fail with that text (the page's channel gone).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vertex/events/event_channel.hpp"

namespace kavro::testing {

class RecordedEvents {
 public:
  RecordedEvents() : state_(std::make_shared<State>()) {}

  vertex::EventChannel channel() const {
    return vertex::EventChannel([state = state_](const nlohmann::json& message) -> vertex::EventDelivery {
      std::lock_guard lock(state->mutex);
      if (state->refuse) return std::unexpected(*state->refuse);
      state->messages.push_back(message);
      state->arrived.notify_all();
      return {};
    });
  }

  std::vector<nlohmann::json> messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
  }

  // True when at least `count` messages arrived within `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, limit, [&] { return state_->messages.size() >= count; });
  }

  // True when a message that `wanted` accepts arrived within `limit`.
  template <typename Wanted>
  bool wait_until(Wanted wanted, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, limit, [&] {
      for (const nlohmann::json& message : state_->messages) {
        if (wanted(message)) return true;
      }
      return false;
    });
  }

  void refuse(std::optional<std::string> error) {
    std::lock_guard lock(state_->mutex);
    state_->refuse = std::move(error);
  }

 private:
  struct State {
    std::mutex mutex;  // guards messages and refuse
    std::condition_variable arrived;
    std::vector<nlohmann::json> messages;
    std::optional<std::string> refuse;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kavro::testing
