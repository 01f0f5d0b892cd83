/*
 * Implements the one-shot answer and the progress channels of a call. Reply creates a shared
 * lifetime and each ChannelSink holds the same one, so the first answer sets a flag that stops
 * later messages.
 */
#include "app/commands/call.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

namespace kavro::app {

struct CallLifetime {
  explicit CallLifetime(Reply::Deliver d) : deliver(std::move(d)) {}
  Reply::Deliver deliver;
  std::atomic<bool> answered{false};
};

std::expected<std::string, records::CommandFailure> outcome_text(const CallOutcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  auto text = outcome->text();
  if (!text) return std::unexpected(records::CommandFailure{records::FailureCode::COMMAND_FAILED, std::move(text.error())});
  return std::move(*text);
}

Reply::Reply(Deliver deliver) : lifetime_(std::make_shared<CallLifetime>(std::move(deliver))) {}

void Reply::send(const CallOutcome& outcome) const {
  if (!lifetime_) return;
  // The exchange sets the flag and reads its old value in one step, so of two threads answering
  // together only one delivers.
  if (lifetime_->answered.exchange(true)) return;
  if (lifetime_->deliver) lifetime_->deliver(outcome);
}

bool Reply::answered() const { return lifetime_ && lifetime_->answered.load(); }

ChannelSink::ChannelSink(Deliver deliver, const Reply& owner)
    : deliver_(std::move(deliver)), lifetime_(owner.lifetime_) {}

bool ChannelSink::send(const nlohmann::json& message) const {
  if (!deliver_) return false;
  // A sink made from an empty Reply has no lifetime and is never closed this way.
  if (lifetime_ && lifetime_->answered.load()) return false;
  deliver_(message);
  return true;
}

}  // namespace kavro::app
