#pragma once
// One command call as the dispatcher receives it: name, arguments, the calling window, the
// one-shot answer and the means to open the call's per-call channels.
#include "app/commands/command_answer.hpp"
#include "records/command_failure.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavro::app {

// A command's outcome: its answer, or an error text (a Spanish sentence or a code).
using CommandResult = std::expected<CommandAnswer, std::string>;

// What a call answers the page: the command's answer, or the failure as a code and its text.
using CallOutcome = std::expected<CommandAnswer, records::CommandFailure>;

// The outcome as the page receives it: the answer's compact JSON text, or the failure. An answer
// that cannot be written (a string that is not UTF-8) fails under COMMAND_FAILED with the
// writer's text.
std::expected<std::string, records::CommandFailure> outcome_text(const CallOutcome& outcome);

// Shared by a call's answer and its channels: once the call is answered, its channels close.
struct CallLifetime;

// The one-shot answer of a call. The transport's function must be safe to call from any thread
// and deliver on the main thread in sending order. Only the first answer goes out.
class Reply {
 public:
  using Deliver = std::function<void(const CallOutcome&)>;

  Reply() = default;
  explicit Reply(Deliver deliver);

  void send(const CallOutcome& outcome) const;
  bool answered() const;

 private:
  friend class ChannelSink;
  std::shared_ptr<CallLifetime> lifetime_;
};

// A per-call channel: the body sends progress messages on it; they reach the page in the
// order sent, and nothing is delivered once the call has been answered.
class ChannelSink {
 public:
  using Deliver = std::function<void(const nlohmann::json&)>;

  ChannelSink(Deliver deliver, const Reply& owner);

  // False when the message was not handed on: the call has been answered (its channels are
  // closed) or the channel has no transport.
  bool send(const nlohmann::json& message) const;

 private:
  Deliver deliver_;
  std::shared_ptr<CallLifetime> lifetime_;
};

// Turns an argument value into a channel when it is the transport's channel reference
// ({"$channel": "NAME"}); none otherwise.
using ChannelOpener = std::function<std::optional<ChannelSink::Deliver>(const nlohmann::json& value)>;

struct Call {
  std::string name;
  // The argument object; absent when the call carried raw bytes instead of JSON.
  std::shared_ptr<const nlohmann::json> args;
  // Label of the window that holds the calling web view ("main", "computer", "chat-…").
  std::string window;
  ChannelOpener open_channel;
  Reply reply;
};

// The channel reference a transport puts in place of a channel argument.
inline constexpr const char* kChannelKey = "$channel";

}  // namespace kavro::app
