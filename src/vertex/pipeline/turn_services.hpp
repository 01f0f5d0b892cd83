#pragma once
// What a chat turn is given: the shared states it works on and the services it calls, each
// behind a function so that the command layer wires the real ones and tests their stand-ins.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/cancel_flag.hpp"
#include "common/confirm_dialog.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/store/vertex_state.hpp"
#include "vertex/engine/turn_error.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/events/turn_record_sinks.hpp"
#include "vertex/voice/narration_session.hpp"

namespace kavro::vertex {
struct TurnInputs;  // the engine's inputs (engine/turn_inputs.hpp)
}  // namespace kavro::vertex

namespace kavro::vertex::pipeline {

using Json = nlohmann::json;
// A command's answer: the turn record or the text the person reads.
using TurnResult = std::expected<Json, std::string>;

// The chat's attachments as the intake keeps them. A function left empty (tests without an
// intake state) means no attachment records, no parts, no analysis and nothing to remove.
struct ChatAttachments {
  // A copy of the chat's attachment records (each with `id`, `status`, `sha256`), or
  // "Adjuntos ocupados".
  std::function<std::expected<std::vector<Json>, std::string>(std::string_view chat)> records;
  // The model parts of the chat's records whose id is listed, in record order.
  std::function<std::expected<std::vector<Json>, std::string>(std::string_view chat, const std::vector<std::string>& ids)>
      select_parts;
  // The local analysis of the turn's attachments (blocking work; reads the cancel flag).
  std::function<std::expected<std::vector<Json>, std::string>(std::string_view chat, const common::CancelFlag& cancel,
                                                              const std::vector<std::string>& ids)>
      prepare_local;
  // Removes the listed attachment records from the chat.
  std::function<void(std::string_view chat, const std::vector<std::string>& ids)> remove;
};

// The engine of one turn: the tool loop over the inputs the turn context fills; the turn record
// or an error text. Left empty, the agent's turn engine runs.
using TurnEngine = std::function<vertex::TurnResult(TurnInputs& inputs)>;

struct ChatTurnServices {
  std::shared_ptr<VertexState> vertex;
  std::shared_ptr<flow_control::AgentRuntime> agent;
  std::shared_ptr<CloudConnection> cloud;
  ChatAttachments attachments;
  TurnEngine engine;
  // Runs a job on the blocking pool (the job reports its own outcome).
  std::function<void(std::function<void()> job)> post_blocking;
  // The ids of generated images and videos; without it the media tools answer that nothing can
  // be stored.
  std::shared_ptr<media_gen::GeneratedMediaState> media;
  // An access token for the cloud service (blocking work).
  std::function<std::expected<std::string, std::string>()> access_token;
  // Starts a background refresh of the memory map when one is due (the store's lock held: it copies
  // only the chats the refresh may read).
  std::function<void(const Data& snapshot)> refresh_memory_map;
  // Milliseconds since the Unix epoch.
  std::function<std::uint64_t()> now_ms;
  // The native yes/no box the person answers before the model stores a skill (asked from the
  // turn's task); none counts as "no".
  common::ConfirmDialog confirm;
  // The window whose call runs the turn, empty for none: it reads the store once its call is
  // answered, so the turn's last save is not told to it as a change to read again.
  std::string caller;
};

// A turn that replaces the turn of the person's message at `index` of the shown path: the path
// from that message on is set aside as a version (connection/chat_versions.hpp) in the same save
// as the new message.
struct TurnEdit {
  std::uint64_t index = 0;
  // The stored "time" of the message the window meant: a chat changed meanwhile is refused.
  std::optional<std::uint64_t> previous;
  // The ids of that message's attachments the new message keeps (their records are copied from
  // it); the attachments staged in the composer are never taken.
  std::vector<std::string> keep;
};

// One call of the turn entry.
struct ChatTurnRequest {
  std::string id;                      // the conversation id
  std::string message;                 // the text of the turn
  std::optional<std::string> mission;  // the mission a continued turn belongs to
  EventChannel channel;                // where every event of the turn goes
  std::shared_ptr<voice::SharedNarrationSession> narration;  // a dictated message's live reply
  bool continuation = false;
  std::optional<bool> research;        // only true has an effect
  std::optional<TurnEdit> edit;        // a new version of an earlier turn
};

}  // namespace kavro::vertex::pipeline
