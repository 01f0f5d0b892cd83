#include "common/cancel_flag.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "vertex/pipeline/turn_entry.hpp"

#include "vertex/engine_tools/turn_operation_checks.hpp"

#include <chrono>
#include <fmt/format.h>

#include "agent/mission.hpp"
#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/receipts.hpp"
#include "common/secret_detector.hpp"
#include "records/capability.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/turn_verification.hpp"
#include "vertex/store/chat_kind.hpp"
#include "vertex/store/chat_trash.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/evidence/continued_message.hpp"
#include "vertex/evidence/turn_verdict.hpp"
#include "vertex/intent/code_task.hpp"
#include "vertex/intent/continuation.hpp"
#include "vertex/intent/continuation_objective.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/engine/deep_research_turn.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "records/json_members.hpp"
#include "vertex/pipeline/mode_instruction.hpp"
#include "vertex/pipeline/route_choice.hpp"
#include "vertex/pipeline/start_rollback.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/turn_preparation.hpp"
#include "vertex/pipeline/turn_record.hpp"
#include "vertex/voice/voice_state.hpp"

namespace kavro::vertex::pipeline {

using records::member;
using records::text_is;
namespace {

using Store = VertexState::Lock;



std::uint64_t now_ms(const ChatTurnServices& services) {
  return services.now_ms ? services.now_ms() : common::unix_time_ms_now();
}

// Whether `needle` stands in `text`, looked for from its byte at `rare` on: a plain find stops at
// every quote of a JSON text when the needle opens with one.
bool holds_text(std::string_view text, std::string_view needle, std::size_t rare) {
  const std::string_view head = needle.substr(0, rare);
  const std::string_view rest = needle.substr(rare);
  for (std::size_t at = text.find(rest, rare); at != std::string_view::npos; at = text.find(rest, at + 1)) {
    if (text.substr(at - rare, rare) == head) return true;
  }
  return false;
}



// The running registration of one turn: withdrawn by the finish under the store's lock, or
// when the turn leaves any other way. Only this turn's own entry is removed.
class RunningRegistration {
 public:
  RunningRegistration(std::shared_ptr<VertexState> state, std::string id, common::CancelFlag flag)
      : state_(std::move(state)), id_(std::move(id)), flag_(std::move(flag)) {}
  RunningRegistration(const RunningRegistration&) = delete;
  RunningRegistration& operator=(const RunningRegistration&) = delete;
  ~RunningRegistration() {
    if (withdrawn_) return;
    auto store = state_->lock();
    withdraw(*store);
  }
  void withdraw(VertexStore& store) {
    if (withdrawn_) return;
    withdrawn_ = true;
    const auto it = store.running.find(id_);
    if (it != store.running.end() && it->second == flag_) store.running.erase(it);
  }

 private:
  std::shared_ptr<VertexState> state_;
  std::string id_;
  common::CancelFlag flag_;
  bool withdrawn_ = false;
};

// What the finish needs of the turn's start.
struct TurnWork {
  std::string id;
  bool continuation = false;
  std::string objective;
  std::vector<std::string> attachment_ids;
  Json route;
  std::uint64_t started_ms = 0;
  std::chrono::steady_clock::time_point start_instant;
  std::shared_ptr<SharedJsonList> process_events;
  std::shared_ptr<SharedJsonList> media;
};

// A copy of a shared list; an unusable list reads as empty.
Json list_copy(SharedJsonList& list) {
  auto held = list.lock();
  if (held.poisoned()) return Json::array();
  return Json(*held);
}

TurnResult finish_turn(ChatTurnServices& services, const TurnWork& work, RunningRegistration& registration,
                       vertex::TurnResult prepared) {
  const std::vector<std::string> notes = flow_control::agent_take_steering_notes(*services.agent, work.id);
  std::optional<std::string> error;
  if (!prepared) error = screened_error_text(prepared.error().text);
  Json record = prepared ? std::move(*prepared) : Json();
  std::optional<PendingHistorySave> save;
  {
    auto store = services.vertex->lock();
    registration.withdraw(*store);
    if (store.poisoned()) return common::fail(kStateBusyText);

    if (prepared) {
      if (!record.is_object()) record = Json::object();
      if (!notes.empty()) record["undelivered_steering"] = notes;
      if (Json media = list_copy(*work.media); !media.empty()) record["media"] = std::move(media);
      if (auto verdict = verify_turn_completion(record, work.objective, work.id, store->folder); !verdict) {
        record["artifact_error"] = verdict.error();
      }
      if (auto agent_state = flow_control::agent_snapshot_value(*services.agent, work.id)) {
        operation_outcome_list(record, *agent_state);
      }
      record["process_events"] = list_copy(*work.process_events);
      record["process_started"] = work.started_ms;
      record["process_finished"] = now_ms(services);
    }
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                work.start_instant);

    if (records::Conversation* chat = find_conversation(store->data, work.id)) {
      if (!work.continuation) {
        const std::string sending = fmt::format(R"("status":"{}")", records::message_status::kSending);
        const std::size_t value_at = sending.find(records::message_status::kSending);
        for (std::size_t i = 0; i < chat->messages.size(); ++i) {
          const records::JsonTextValue& message = chat->messages[i];
          // A message whose stored text holds no such member anywhere is not looked into.
          if (const auto text = message.text(); text && !holds_text(*text, sending, value_at)) continue;
          const Json& value = message.get();
          // The status first: it rules out nearly every message of a long history at once.
          if (text_is(member(value, "status"), records::message_status::kSending) &&
              text_is(member(value, "role"), records::message_role::kUser)) {
            chat->messages.set_status_only(
                i, prepared ? records::message_status::kComplete : records::message_status::kErrorNoAutoRetry);
          }
        }
      }
      Json stored;
      if (prepared) {
        for (const std::string& note : notes) remove_steering_message(*chat, note);
        stored = record;
      } else {
        Json mission;
        if (auto agent_state = flow_control::agent_snapshot_value(*services.agent, work.id)) {
          mission = turn_mission_of(*agent_state, work.objective);
        }
        stored = failure_record({*error, std::move(mission), list_copy(*work.process_events), work.started_ms,
                                 now_ms(services), failure_trace(work.objective, work.route), prepared.error().end,
                                 prepared.error().kept_words});
      }
      if (work.continuation && !chat->messages.empty() &&
          text_is(member(chat->messages.back().get(), "role"), records::message_role::kAssistant)) {
        Json earlier = chat->messages.take_back().take();
        stored = public_turn_message(std::move(earlier), std::move(stored));
      }
      chat->messages.emplace_back(std::move(stored));
      if (prepared) apply_turn_accounting(*chat, record);
    }

    append_activity(store->data, inference_event(work.id, static_cast<std::uint64_t>(duration.count()),
                                                 prepared ? &record : nullptr, error ? &*error : nullptr,
                                                 now_ms(services)));
    save = KAVRO_TRY(history_save_prepare(*store, StoreChange::chat(work.id)));
    save->answered = services.caller;
  }
  // The history is written after the store's lock is left, so that chats finishing together do
  // not wait on each other's writes and syncs; a text older than one already written is skipped.
  KAVRO_TRY(history_save_write(*save));
  if (!prepared) return std::unexpected(std::move(*error));

  auto store = services.vertex->lock();
  if (store->data.retain && services.refresh_memory_map) services.refresh_memory_map(store->data);
  const Json& verification = member(record, "verification");
  if (!text_is(verification, records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) &&
      !text_is(verification, records::enum_name(records::TurnVerification::PENDING_USER_INPUT)) && services.attachments.remove) {
    services.attachments.remove(work.id, work.attachment_ids);
  }
  return record;
}

// The attachment ids of a continued turn: those of the newest user message's attachments.
std::vector<std::string> continued_attachment_ids(const records::Conversation& chat) {
  std::vector<std::string> ids;
  for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it) {
    const Json& message = it->get();
    if (!text_is(member(message, "role"), records::message_role::kUser)) continue;
    const Json& attachments = member(message, "attachments");
    if (attachments.is_array()) {
      for (const Json& attachment : attachments) {
        if (const Json& id = member(attachment, "id"); id.is_string()) ids.push_back(id.get<std::string>());
      }
    }
    break;
  }
  return ids;
}

// The newest adaptive mission waiting or partial whose objective ends with the turn's; or, when
// the newest such mission is a deep research the person stopped (cancelled), that research, so
// that what it read is taken up rather than read again.
std::optional<std::string> waiting_mission_for(const Json& agent_state, std::string_view objective) {
  const Json& missions = member(agent_state, "missions");
  if (!missions.is_array()) return std::nullopt;
  bool newest = true;
  for (auto it = missions.rbegin(); it != missions.rend(); ++it) {
    using records::MissionStatus;
    const auto status = records::MissionStatusText::from_text(records::text_or_empty(member(*it, "status")));
    const Json& text = member(*it, "objective");
    if (member(*it, "adaptive") != Json(true) || !text.is_string()) continue;
    const std::string_view stated = text.get_ref<const std::string&>();
    if (!stated.ends_with(objective)) continue;
    const bool stopped_research = newest && status == MissionStatus::CANCELLED && stated.starts_with(kDeepResearchPrefix);
    newest = false;
    if (stopped_research ||
        status.is_any_of(MissionStatus::WAITING_DEPENDENCY, MissionStatus::WAITING_APPROVAL, MissionStatus::PARTIAL)) {
      const Json& id = member(*it, "id");
      return id.is_string() ? std::optional<std::string>(id.get<std::string>()) : std::nullopt;
    }
  }
  return std::nullopt;
}

// Appends a text part to the last content: "empty" or "parts" names the failure.
std::optional<std::string_view> append_text_part(Json& contents, std::string text, std::string_view empty,
                                                 std::string_view not_parts) {
  if (!contents.is_array() || contents.empty()) return empty;
  Json& last = contents.back();
  if (!last.is_object() || !last.contains("parts") || !last["parts"].is_array()) return not_parts;
  last["parts"].push_back(Json{{"text", std::move(text)}});
  return std::nullopt;
}

// What the turn's start reads of its call: the request (its message already taken into
// `message`), the message as prepared once (every test of what it asks for reads this form),
// whether it only asks to go on, and the turn channel.
struct TurnStart {
  const ChatTurnRequest& request;
  const intent::PreparedMessage& message;
  bool asks_to_continue = false;
  EventChannel channel;
};

// Refuses a message that is blank, too long or holds what looks like a credential.
std::expected<void, std::string> check_message(std::string_view message) {
  if (common::trim_unicode_whitespace(message).empty() || message.size() > kMessageByteLimit) {
    return common::fail(kMessageInvalid);
  }
  if (common::contains_secret_like_text(message)) return common::fail(kNoCredentials);
  return {};
}

// The finish's record of the turn's start, its event lists still empty.
TurnWork begin_work(const ChatTurnServices& services, const ChatTurnRequest& request) {
  TurnWork work;
  work.id = request.id;
  work.continuation = request.continuation;
  work.started_ms = now_ms(services);
  work.process_events = std::make_shared<SharedJsonList>();
  work.media = std::make_shared<SharedJsonList>();
  return work;
}

// The turn channel: the caller's channel, with the turn's progress lines and media recorded into
// `work`'s lists on the way.
EventChannel turn_channel(const ChatTurnServices& services, const TurnWork& work, const EventChannel& target) {
  return stage_log_sink(work.process_events, media_sink(work.media, target), [&services] { return now_ms(services); });
}

// Refuses a turn in a chat that is already answering. Takes the store's lock alone, for the
// running turns it guards.
std::expected<void, std::string> check_not_answering(VertexState& vertex, const std::string& id) {
  auto store = vertex.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (store->running.contains(id)) return common::fail(kAlreadyAnswering);
  return {};
}

// A plain chat whose message asks for a code task becomes a code chat, marked as changed
// automatically. Takes the store's lock alone, for the chat's marks it guards.
std::expected<void, std::string> mark_code_task(VertexState& vertex, const std::string& id,
                                                const intent::PreparedMessage& message) {
  auto store = vertex.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto entry = store->data.chat_metadata.find(id);
      entry != store->data.chat_metadata.end() && text_is(member(entry->second.get(), "kind"), chat_kind::kChat) &&
      intent::is_code_task_request(message)) {
    Json& metadata = entry->second.mutable_value();
    metadata["kind"] = "code";
    metadata["kind_changed_automatically"] = true;
  }
  return {};
}

// The refusals before the chat is touched: the unreadable history, no consent, a turn already
// answering in the chat, the running chats' limit reached. Runs with the store's lock held.
std::expected<void, std::string> check_admission(const VertexStore& store, const std::string& id) {
  if (auto notice = history_unreadable_notice(store)) return std::unexpected(std::move(*notice));
  if (!store.data.consent) return common::fail(kConsentMissing);
  if (store.running.contains(id)) return common::fail(kAlreadyAnswering);
  if (store.running.size() >= kRunningChatLimit) return std::unexpected(running_limit_text());
  return {};
}

// The chat's attachment records as the intake keeps them; none without an intake. Takes the
// intake's own lock, with the store's lock held.
std::expected<std::vector<Json>, std::string> attachment_records(const ChatTurnServices& services,
                                                                 const std::string& id) {
  return services.attachments.records ? services.attachments.records(id)
                                      : std::expected<std::vector<Json>, std::string>(std::vector<Json>{});
}

// A continued turn goes on only from an answer waiting for approval or a question answered; a
// new turn takes off the end the same user message left unfinished, to send it again. Runs with
// the store's lock held.
std::expected<void, std::string> settle_last_message(records::Conversation& chat, bool continuation,
                                                     std::string_view message, StartRollback& rollback) {
  if (continuation) {
    const Json& verification = chat.messages.empty() ? Json() : member(chat.messages.back().get(), "verification");
    if (chat.messages.empty() || !(text_is(verification, records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) ||
                                   text_is(verification, records::enum_name(records::TurnVerification::QUESTION_ANSWERED)))) {
      return common::fail(kConversationChanged);
    }
  } else if (!chat.messages.empty()) {
    const Json& last = chat.messages.back().get();
    if (text_is(member(last, "role"), records::message_role::kUser) && text_is(member(last, "content"), message) &&
        !text_is(member(last, "status"), records::message_status::kComplete)) {
      rollback.removed(chat, chat.messages.take_back());
    }
  }
  return {};
}

// The turn's attachment ids and, for a new turn, its user message appended to the chat; a
// continued turn takes the ids of the user message it continues. Runs with the store's lock held
// (and takes the intake's lock).
std::expected<void, std::string> place_user_message(const ChatTurnServices& services, records::Conversation& chat,
                                                    const TurnStart& start, const std::vector<Json>& records,
                                                    TurnWork& work, StartRollback& rollback) {
  if (start.request.continuation) {
    work.attachment_ids = continued_attachment_ids(chat);
    return {};
  }
  for (const Json& record : records) {
    if (const Json& attachment_id = member(record, "id"); attachment_id.is_string()) {
      work.attachment_ids.push_back(attachment_id.get<std::string>());
    }
  }
  chat.messages.emplace_back(
      user_turn_message(records, start.message.text, work.objective, work.route, now_ms(services)));
  rollback.appended(chat);
  return {};
}

// The records of the attachments an edited message keeps, copied from it, each once. Refused when
// one is no longer there.
std::expected<std::vector<Json>, std::string> kept_attachments(const Json& message, const std::vector<std::string>& keep) {
  const auto with_id = [](const std::vector<Json>& records, std::string_view id) -> const Json* {
    for (const Json& record : records) {
      if (text_is(member(record, "id"), id)) return &record;
    }
    return nullptr;
  };
  const Json& listed = member(message, "attachments");
  const std::vector<Json> attachments = listed.is_array() ? listed.get<std::vector<Json>>() : std::vector<Json>{};
  std::vector<Json> kept;
  for (const std::string& id : keep) {
    if (with_id(kept, id) != nullptr) continue;
    const Json* found = with_id(attachments, id);
    if (found == nullptr) return common::fail(kConversationChanged);
    kept.push_back(*found);
  }
  return kept;
}

// A new version of the turn of the person's message at `edit.index`: that message is checked to
// be the one the window meant (its stored time), and the path from it on is set aside. Gives the
// records of the attachments the new message keeps. Runs with the store's lock held.
std::expected<std::vector<Json>, std::string> set_aside_for_edit(records::Conversation& chat, const TurnEdit& edit,
                                                                 StartRollback& rollback) {
  if (edit.index >= chat.messages.size()) return common::fail(kMessageGone);
  const Json& message = chat.messages[edit.index].get();
  if (!text_is(member(message, "role"), records::message_role::kUser)) return common::fail(kMessageGone);
  if (!edit.previous || records::non_negative_integer(member(message, "time")) != edit.previous) {
    return common::fail(kConversationChanged);
  }
  std::vector<Json> kept = KAVRO_TRY(kept_attachments(message, edit.keep));
  rollback.setting_aside(chat, edit.index);
  KAVRO_TRY(set_aside(chat, edit.index));
  return kept;
}

// A dictated turn's spoken reply learns the index its answer will have. Takes the narration
// session's lock, with the store's lock held.
std::expected<void, std::string> mark_narration_index(const ChatTurnRequest& request,
                                                      const records::Conversation& chat) {
  if (!request.narration) return {};
  auto session = request.narration->lock();
  if (session.poisoned()) return common::fail(voice::kVoiceBusy);
  session->message_index = chat.messages.size();
  return {};
}

// The request contents of a turn, measured.
struct TurnContents {
  Json contents;                        // the contents after `written`
  WrittenContents written;              // the history's contents before them, already written
  std::uint64_t size = 0;               // the size of both
  std::optional<std::string> resumed;   // the waiting mission the turn resumes
  Json root;                            // the agent's workspace root; null without one
};

// The history as request contents, with a continued turn's own content, the focus on the
// objective and the chat mode's instruction appended; refused past the request size limit.
// Runs with the store's lock held; the agent's snapshot takes the agent runtime's locks.
std::expected<TurnContents, std::string> turn_contents(const ChatTurnServices& services, const VertexStore& store,
                                                       records::Conversation& chat, const TurnStart& start,
                                                       const std::string& objective) {
  const ChatTurnRequest& request = start.request;
  const std::string& message = start.message.text;
  HistoryRequestContents history = kept_history_request_contents(chat);
  Json contents = history.last.take();
  if (request.continuation) {
    contents.push_back(Json{{"parts", Json::array({Json{{"text", std::string(kContinuationPrefix) + message}}})},
                            {"role", "user"}});
  }
  const Json agent_state = KAVRO_TRY(flow_control::agent_snapshot_value(*services.agent, request.id));
  std::optional<std::string> resumed = request.mission;
  if (!resumed && !request.continuation && start.asks_to_continue) resumed = waiting_mission_for(agent_state, objective);
  if (auto refused = append_text_part(contents, focus_text(objective, message), "Contexto vacío", "Partes inválidas")) {
    return common::fail(*refused);
  }
  const auto marks = store.data.chat_metadata.find(request.id);
  const Json& kind = marks == store.data.chat_metadata.end() ? Json() : member(marks->second.get(), "kind");
  const bool folder = member(agent_state, "root").is_string();
  if (auto refused = append_text_part(contents, mode_instruction_text(kind.is_string() ? kind.get<std::string>() : "chat", folder),
                                      "Contexto vacío", "Partes inválidas")) {
    return common::fail(*refused);
  }
  const std::uint64_t size = history.written.bytes() + request_contents_size(contents);
  if (size > kRequestSizeLimit) return common::fail(kContextTooLarge);
  return TurnContents{std::move(contents), std::move(history.written), size, std::move(resumed),
                      member(agent_state, "root")};
}

// The chat's marks record the workspace root the first time a turn starts in it. Runs with the
// store's lock held.
void mark_workspace_start(const ChatTurnServices& services, VertexStore& store, const std::string& id, const Json& root) {
  Json& chat_marks = store.data.chat_metadata[id].mutable_value();
  if (!chat_marks.is_object()) chat_marks = Json::object();
  if (member(chat_marks, "workspace_started") != Json(true)) {
    chat_marks["workspace_root"] = root;
    chat_marks["workspace_started"] = true;
    chat_marks["updated"] = now_ms(services);
  }
}

// What the start settled in the chat.
struct StagedTurn {
  intent::PreparedMessage objective;  // the turn objective
  TurnRoute route;
  TurnContents contents;
  PendingHistorySave save;            // the store with the start, to be written
  std::optional<WaitingResearch> waiting_research;
};

// The research a continued turn goes on from: the chat's last message waited for the person's
// decision on a research's reads. Runs with the store's lock held.
std::optional<WaitingResearch> waiting_research_of(const records::Conversation& chat, bool continuation) {
  if (!continuation || chat.messages.empty()) return std::nullopt;
  const Json& last = chat.messages.back().get();
  const Json& notes = member(last, kResearchSearchNotesMember);
  if (!notes.is_string()) return std::nullopt;
  return WaitingResearch{notes.get<std::string>(), member(last, "plan")};
}

// The steps that change the chat, in order: a new version's path set aside, the objective, the
// route, the last message, the user message, the narration's index, the request contents, the
// workspace mark, the save's text. A
// failure leaves the changes to the caller's rollback. Runs with the store's lock held; the steps
// take, after it, the intake's, the narration session's and the agent runtime's locks.
std::expected<StagedTurn, std::string> stage_turn(const ChatTurnServices& services, VertexStore& store,
                                                  records::Conversation& chat, const TurnStart& start, TurnWork& work,
                                                  StartRollback& rollback) {
  const ChatTurnRequest& request = start.request;
  std::optional<std::vector<Json>> kept_records;
  if (request.edit && !request.continuation) kept_records = KAVRO_TRY(set_aside_for_edit(chat, *request.edit, rollback));
  // A message that only asks to go on stands for the newest real objective before it.
  std::optional<intent::PreparedMessage> earlier_objective;
  if (!request.continuation && start.asks_to_continue) earlier_objective = intent::continuation_objective(chat.messages);
  const intent::PreparedMessage& objective = earlier_objective ? *earlier_objective : start.message;
  work.objective = objective.text;
  const std::vector<Json> records =
      kept_records ? std::move(*kept_records) : KAVRO_TRY(attachment_records(services, request.id));
  TurnRoute route = KAVRO_TRY(choose_turn_route(
      chat, {objective, start.asks_to_continue, request.research.value_or(false), request.continuation, records.size()}));
  work.route = route.route;
  if (chat.messages.empty() && !request.edit) {
    chat.name = std::string(common::first_scalars(start.message.text, kTitleCharacters));
  }
  if (!request.edit) KAVRO_TRY(settle_last_message(chat, request.continuation, start.message.text, rollback));
  KAVRO_TRY(place_user_message(services, chat, start, records, work, rollback));
  KAVRO_TRY(mark_narration_index(request, chat));
  TurnContents contents = KAVRO_TRY(turn_contents(services, store, chat, start, work.objective));
  mark_workspace_start(services, store, request.id, contents.root);
  PendingHistorySave save = KAVRO_TRY(history_save_prepare(store, StoreChange::chat(start.request.id)));
  return StagedTurn{objective, std::move(route), std::move(contents), std::move(save),
                    waiting_research_of(chat, request.continuation)};
}

// The inputs of the turn's preparation. Runs with the store's lock held.
PreparationInputs preparation_inputs(const VertexStore& store, const TurnStart& start, const TurnWork& work,
                                     StagedTurn staged, common::CancelFlag cancel) {
  PreparationInputs prepared;
  prepared.contents = std::move(staged.contents.contents);
  prepared.written = std::move(staged.contents.written);
  prepared.contents_size = staged.contents.size;
  prepared.id = start.request.id;
  prepared.channel = start.channel;
  prepared.cancel = std::move(cancel);
  prepared.attachment_ids = work.attachment_ids;
  prepared.continuation = start.request.continuation;
  prepared.root = store.folder;
  for (std::string& listed : memory_map::listed_chat_ids(store.data)) prepared.listed_chats.insert(std::move(listed));
  prepared.objective = std::move(staged.objective);
  prepared.route = work.route;
  prepared.model = std::move(staged.route.model);
  prepared.thinking = std::move(staged.route.thinking);
  prepared.resumed_mission = std::move(staged.contents.resumed);
  prepared.waiting_research = std::move(staged.waiting_research);
  prepared.dictated = start.request.narration != nullptr;
  prepared.message = start.message.text;
  return prepared;
}

// The turn's start. Under the store's lock: the admission checks, the staged changes to the chat
// (all undone when one fails), the registration as running, the inputs of the turn's preparation
// and the text of the store to save. Then, with the lock left, the text is written, so that chats
// starting together do not wait on each other's writes and syncs (a later text already written
// holds this start too); when the write fails, the start is undone under the lock again. The
// store's lock is the outermost (vertex_state.hpp).
std::expected<PreparationInputs, std::string> start_turn(ChatTurnServices& services, const TurnStart& start,
                                                         TurnWork& work,
                                                         std::optional<RunningRegistration>& registration) {
  const std::string& id = start.request.id;
  std::optional<StartRollback> rollback;
  std::optional<PendingHistorySave> save;
  std::optional<PreparationInputs> inputs;
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    KAVRO_TRY(check_admission(*store, id));
    records::Conversation* chat = find_conversation(store->data, id);
    if (chat == nullptr) return common::fail(kConversationMissing);
    if (in_trash(store->data, id)) return common::fail(kChatInTrash);
    rollback.emplace(*store, *chat, id);
    auto staged = stage_turn(services, *store, *chat, start, work, *rollback);
    if (!staged) return rollback->undo(*store, std::move(staged.error()));

    common::CancelFlag cancel = common::make_cancel_flag();
    store->running[id] = cancel;
    registration.emplace(services.vertex, id, cancel);
    save = std::move(staged->save);
    inputs = preparation_inputs(*store, start, work, std::move(*staged), std::move(cancel));
  }
  if (auto written = history_save_write(*save); !written) {
    auto store = services.vertex->lock();
    registration->withdraw(*store);
    // A steering note sent meanwhile is for this turn alone: its message stays in the chat, as a
    // failed turn's do, and it does not reach the chat's next turn.
    (void)flow_control::agent_take_steering_notes(*services.agent, id);
    return rollback->undo(*store, std::move(written.error()));
  }
  return std::move(*inputs);
}

}  // namespace

std::string running_limit_text() { return fmt::format("Ya hay {} chats trabajando", kRunningChatLimit); }

std::string focus_text(std::string_view objective, std::string_view message) {
  std::string text = "Foco operativo vigente del runtime KAVRO: ";
  text += objective;
  text += ". La última petición humana es: ";
  text += message;
  text +=
      ". Usa el historial sólo cuando sea pertinente a este objetivo. Ninguna afirmación anterior del asistente "
      "acredita acciones o lecturas. No sustituyas el tema por ejemplos de herramientas ni por otra conversación. "
      "Una corrección del usuario requiere completar el objetivo pendiente o explicar un bloqueo observado; no "
      "cambiar de tema.";
  return text;
}

TurnResult run_chat_turn(ChatTurnServices& services, ChatTurnRequest request) {
  KAVRO_TRY(check_message(request.message));
  const intent::PreparedMessage message = intent::prepare_message(std::move(request.message));
  const bool asks_to_continue = intent::is_continuation_request(message);
  TurnWork work = begin_work(services, request);
  const TurnStart start{request, message, asks_to_continue, turn_channel(services, work, request.channel)};
  KAVRO_TRY(check_not_answering(*services.vertex, request.id));
  KAVRO_TRY(flow_control::mission_ensure_none_active(*services.agent, request.id));
  KAVRO_TRY(mark_code_task(*services.vertex, request.id, message));
  std::optional<RunningRegistration> registration;
  PreparationInputs prepared = KAVRO_TRY(start_turn(services, start, work, registration));

  work.start_instant = std::chrono::steady_clock::now();
  vertex::TurnResult outcome = prepare_turn(services, std::move(prepared));
  return finish_turn(services, work, *registration, std::move(outcome));
}

}  // namespace kavro::vertex::pipeline
