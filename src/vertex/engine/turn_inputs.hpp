#pragma once
// What one chat turn is given by the turn context step: the request contents (handed over), the
// turn's settings, and references to the working state the context step owns and reads after
// the turn (the plan, the public progress, the inference ledger, the active adaptive mission and
// the media counters). The caller keeps every referenced object alive until run_agent_turn
// returns; nothing here is saved.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/confirm_dialog.hpp"
#include "common/wait_clock.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/intent/prepared_message.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "records/json_value.hpp"

namespace kavro::vertex {

struct TurnInputs {
  // The request contents, a list of {"role", "parts"}; the last one is the user's current message.
  // The turn appends model messages, function responses and instructions.
  records::JsonValue contents;
  // The history's contents that stand before `contents` in the request, already written as its
  // text; the turn never changes them.
  WrittenContents written_contents;
  // The chat command's channel: every progress and text event of the turn.
  EventChannel on_event;
  std::string access_token;
  std::string model;
  // "HIGH", "MEDIUM", "LOW" or "MINIMAL".
  std::string thinking_level;
  // The chat's stop flag, shared with the agent runtime.
  common::CancelFlag cancel_flag = common::make_cancel_flag();
  // Present when the turn continues after the user decided on a pending step.
  std::optional<records::JsonValue> resume_after_decision;
  std::shared_ptr<flow_control::AgentRuntime> agent_runtime;
  std::string conversation_id;
  // Research mode is on and the message asks for deep research, or the turn resumes a research
  // that waited for the person's decision on its reads.
  bool deep_research = false;
  // The search notes of the research this turn resumes after that decision: the research goes
  // on from the pages it read.
  std::optional<std::string> resumed_research_notes;
  // The chat had an authorised folder when the turn was prepared.
  bool has_workspace_root = false;
  // The research switch of the user's send.
  bool research_mode = false;
  // The message was dictated.
  bool dictated = false;
  // Work turns stream their intermediate text quietly (only the final text is shown).
  bool quiet_work_stream = false;
  // The private storage folder; absent when the private store is unavailable.
  std::optional<std::filesystem::path> storage_root;
  // The user's message of this turn (the working objective), prepared once.
  intent::PreparedMessage user_message;
  // The message asks for work to be done (intent::message_requests_action of user_message).
  bool requests_action = false;
  // The digests of the usable attachments of the turn: its input receipts, recorded on the
  // adaptive mission after every round.
  std::vector<std::string> attachment_digests;

  // Owned by the caller, shared with the turn while it runs.
  TurnPlanState* plan_state = nullptr;
  std::vector<nlohmann::json>* public_progress = nullptr;
  std::vector<nlohmann::json>* inference_ledger = nullptr;
  // The chat's adaptive mission when one is active; tool steps may start one during the turn.
  std::optional<std::string>* adaptive_mission = nullptr;
  std::uint64_t* images_generated = nullptr;
  std::uint64_t* videos_generated = nullptr;

  // The services the turn calls.
  std::shared_ptr<CloudConnection> cloud;
  // The turn's time limits and the waits of the model calls' retries; the steady clock when null.
  std::shared_ptr<common::WaitClock> clock;
  // Runs a job on the blocking pool (the reads of a search's pages); left empty, the jobs run on
  // the turn's thread one after another.
  std::function<void(std::function<void()> job)> post_blocking;
  // The sequence of the ids of generated images and videos; without it nothing is generated.
  std::shared_ptr<media_gen::GeneratedMediaState> media_state;
  // The native yes/no box the person answers before a skill is stored; none counts as "no".
  common::ConfirmDialog confirm;
};

}  // namespace kavro::vertex
