#pragma once
// The three commands that start a chat turn: `vertex_send` (a new message, optionally dictated,
// optionally as deep research), `vertex_resume` (the continuation of a turn that waited for the
// user's approval) and `vertex_answer` (the user's answer to the model's question, recorded and
// then continued). Each runs its own checks and hands one call to the turn entry.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/guarded.hpp"
#include "vertex/pipeline/turn_services.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::size_t kAnswerByteLimit = 8'000;

// The voice side of the chat commands: whether a dictation is being transcribed, the receipts
// of finished dictations (by receipt: the chat and the transcript), and each chat's spoken reply
// of its latest dictated message. The two maps are never locked together, nor with the store's
// lock: each is taken alone and released before the store's lock is taken.
struct DictationReceipt {
  std::string chat;
  std::string transcript;
};
struct ChatVoiceState {
  std::atomic<bool> dictation_running{false};
  common::Guarded<std::map<std::string, DictationReceipt>> receipts;
  common::Guarded<std::map<std::string, std::shared_ptr<SharedVoiceReply>>> replies;
};

struct SendArguments {
  std::string id;
  std::string message;
  EventChannel channel;
  std::optional<bool> research;
  std::optional<std::string> dictation;  // the receipt of the dictation that gave `message`
};

TurnResult vertex_send(ChatTurnServices& services, ChatVoiceState& voice, SendArguments arguments);

TurnResult vertex_resume(ChatTurnServices& services, const std::string& id, EventChannel channel);

TurnResult vertex_answer(ChatTurnServices& services, const std::string& id, std::uint64_t index, const std::string& answer,
                         EventChannel channel);

}  // namespace kavro::vertex::pipeline
