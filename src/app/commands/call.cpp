#include "app/commands/call.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

namespace kavro::app {

struct CallLifetime {
  explicit CallLifetime(Reply::Deliver d) : deliver(std::move(d)) {}
  Reply::Deliver deliver;
  std::atomic<bool> answered{false};
};

Reply::Reply(Deliver deliver) : lifetime_(std::make_shared<CallLifetime>(std::move(deliver))) {}

void Reply::send(const CommandResult& result) const {
  if (!lifetime_) return;
  if (lifetime_->answered.exchange(true)) return;
  if (lifetime_->deliver) lifetime_->deliver(result);
}

bool Reply::answered() const { return lifetime_ && lifetime_->answered.load(); }

ChannelSink::ChannelSink(Deliver deliver, const Reply& owner)
    : deliver_(std::move(deliver)), lifetime_(owner.lifetime_) {}

bool ChannelSink::send(const nlohmann::json& message) const {
  if (!deliver_) return false;
  if (lifetime_ && lifetime_->answered.load()) return false;
  deliver_(message);
  return true;
}

}  // namespace kavro::app
