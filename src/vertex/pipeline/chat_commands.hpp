#pragma once
// The three commands that start a chat turn: `vertex_send` (a new message, optionally dictated,
// optionally as deep research), `vertex_resume` (the continuation of a turn that waited for the
// user's approval) and `vertex_answer` (the user's answer to the model's question, recorded and
// then continued). Each runs its own checks and hands one call to the turn entry.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/json_value.hpp"
#include "records/record.hpp"
#include "vertex/pipeline/turn_services.hpp"
#include "vertex/voice/voice_state.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::size_t kAnswerByteLimit = 8'000;

// A turn's answer: the assistant message as the chat stores it (an open record: the turn's
// content, calls, sources, verification, process and the rest, as the turn wrote them), with the
// steering notes the turn did not take.
struct TurnRecord {
  std::optional<std::vector<std::string>> undelivered_steering;
  std::map<std::string, records::JsonValue> message;  // every other member, as stored
};
const records::RecordTable& record_table(std::type_identity<TurnRecord>);

// The turn record a command answers, as its record. Without `message` (a window that reads the
// turn's messages from the store's change after it), the steering notes not taken alone.
std::expected<TurnRecord, std::string> turn_record_of(TurnResult result, bool message = true);

struct SendArguments {
  std::string id;
  std::string message;
  EventChannel channel;
  std::optional<bool> research;
  std::optional<std::string> dictation;  // the receipt of the dictation that gave `message`
  std::optional<TurnEdit> edit{};        // a new version of the turn of an earlier message
};

// Refused while a dictation runs. A dictated message must come with its receipt, taken out of
// the voice state's receipts (used up even when refused), for the same chat and the same text;
// its reply then gets a new narration session, replacing the chat's earlier one. With `edit`, the
// path from the person's message at that index is set aside in the same save as the new message
// (turn_services.hpp); refused with kMessageGone for an index that is not a message of the
// person, kConversationChanged when its stored time is not `previous` or a kept attachment is not
// in it, kAlreadyAnswering while a turn runs in the chat. The receipts'
// lock and the sessions' lock are each taken alone, before the store's lock.
TurnResult vertex_send(ChatTurnServices& services, voice::VoiceState& voice, SendArguments arguments);

TurnResult vertex_resume(ChatTurnServices& services, const std::string& id, EventChannel channel);

TurnResult vertex_answer(ChatTurnServices& services, const std::string& id, std::uint64_t index, const std::string& answer,
                         EventChannel channel);

}  // namespace kavro::vertex::pipeline
