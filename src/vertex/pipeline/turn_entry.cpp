#include "common/cancel_flag.hpp"
#include "common/fail.hpp"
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
#include "vertex/connection/chat_kind.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/evidence/continued_message.hpp"
#include "vertex/evidence/turn_verdict.hpp"
#include "vertex/intent/code_task.hpp"
#include "vertex/intent/continuation.hpp"
#include "vertex/intent/continuation_objective.hpp"
#include "vertex/connection/store_file.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "records/json_members.hpp"
#include "vertex/pipeline/mode_instruction.hpp"
#include "vertex/pipeline/route_choice.hpp"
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
      if (auto agent_state = flow_control::agent_snapshot(*services.agent, work.id)) {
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
        for (records::JsonTextValue& message : chat->messages) {
          // A message whose stored text holds no such member anywhere is not looked into.
          if (const auto text = message.text(); text && !holds_text(*text, sending, value_at)) continue;
          const Json& value = message.get();
          // The status first: it rules out nearly every message of a long history at once.
          if (text_is(member(value, "status"), records::message_status::kSending) &&
              text_is(member(value, "role"), records::message_role::kUser)) {
            message.mutable_value()["status"] =
                prepared ? records::message_status::kComplete : records::message_status::kErrorNoAutoRetry;
          }
        }
      }
      Json stored;
      if (prepared) {
        for (const std::string& note : notes) remove_steering_message(*chat, note);
        stored = record;
      } else {
        Json mission;
        if (auto agent_state = flow_control::agent_snapshot(*services.agent, work.id)) {
          mission = turn_mission_of(*agent_state, work.objective);
        }
        stored = failure_record({*error, std::move(mission), list_copy(*work.process_events), work.started_ms,
                                 now_ms(services), failure_trace(work.objective, work.route), prepared.error().end});
      }
      if (work.continuation && !chat->messages.empty() &&
          text_is(member(chat->messages.back().get(), "role"), records::message_role::kAssistant)) {
        Json earlier = chat->messages.back().take();
        chat->messages.pop_back();
        stored = public_turn_message(std::move(earlier), std::move(stored));
      }
      chat->messages.emplace_back(std::move(stored));
      if (prepared) apply_turn_accounting(*chat, record);
    }

    append_activity(store->data, inference_event(work.id, static_cast<std::uint64_t>(duration.count()),
                                                 prepared ? &record : nullptr, error ? &*error : nullptr,
                                                 now_ms(services)));
    auto serialised = history_save_prepare(*store);
    if (!serialised) return std::unexpected(std::move(serialised.error()));
    save = std::move(*serialised);
  }
  // The history is written after the store's lock is left, so that chats finishing together do
  // not wait on each other's writes and syncs; a text older than one already written is skipped.
  if (auto saved = history_save_write(*save); !saved) return std::unexpected(std::move(saved.error()));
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

// The newest adaptive mission waiting or partial whose objective ends with the turn's.
std::optional<std::string> waiting_mission_for(const Json& agent_state, std::string_view objective) {
  const Json& missions = member(agent_state, "missions");
  if (!missions.is_array()) return std::nullopt;
  for (auto it = missions.rbegin(); it != missions.rend(); ++it) {
    using records::MissionStatus;
    const auto status = records::MissionStatusText::from_text(records::text_or_empty(member(*it, "status")));
    const Json& text = member(*it, "objective");
    if (member(*it, "adaptive") == Json(true) &&
        status.is_any_of(MissionStatus::WAITING_DEPENDENCY, MissionStatus::WAITING_APPROVAL, MissionStatus::PARTIAL) &&
        text.is_string() && std::string_view(text.get_ref<const std::string&>()).ends_with(objective)) {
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
  const std::string& id = request.id;
  if (common::trim_unicode_whitespace(request.message).empty() || request.message.size() > kMessageByteLimit) {
    return common::fail(kMessageInvalid);
  }
  if (common::contains_secret_like_text(request.message)) return common::fail(kNoCredentials);
  // The message is prepared once; every test of what it asks for reads this form.
  const intent::PreparedMessage prepared_message = intent::prepare_message(std::move(request.message));
  const std::string& message = prepared_message.text;
  const bool asks_to_continue = intent::is_continuation_request(prepared_message);

  TurnWork work;
  work.id = id;
  work.continuation = request.continuation;
  work.started_ms = now_ms(services);
  work.process_events = std::make_shared<SharedJsonList>();
  work.media = std::make_shared<SharedJsonList>();
  const EventChannel turn_channel = stage_log_sink(work.process_events, media_sink(work.media, request.channel),
                                                   [&services] { return now_ms(services); });
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (store->running.contains(id)) return common::fail(kAlreadyAnswering);
  }
  if (auto admitted = flow_control::mission_ensure_none_active(*services.agent, id); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto entry = store->data.chat_metadata.find(id);
        entry != store->data.chat_metadata.end() && text_is(member(entry->second.get(), "kind"), chat_kind::kChat) &&
        intent::is_code_task_request(prepared_message)) {
      Json& metadata = entry->second.mutable_value();
      metadata["kind"] = "code";
      metadata["kind_changed_automatically"] = true;
    }
  }

  PreparationInputs prepared;
  std::optional<RunningRegistration> registration;
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    if (!store->data.consent) return common::fail(kConsentMissing);
    if (store->running.contains(id)) return common::fail(kAlreadyAnswering);
    if (store->running.size() >= kRunningChatLimit) return std::unexpected(running_limit_text());

    records::Conversation* chat = find_conversation(store->data, id);
    if (chat == nullptr) return common::fail(kConversationMissing);
    // The rollback copy. What the steps below may change is this conversation's name, model and
    // thinking level, its last message (a resent unfinished one removed, the new one appended)
    // and this chat's marks; keeping those puts the store back exactly as it was, without
    // copying the whole history.
    const std::string saved_name = chat->name;
    const std::string saved_model = chat->model;
    const std::string saved_thinking = chat->thinking;
    std::optional<records::JsonTextValue> removed_message;
    bool appended_message = false;
    const auto saved_marks_it = store->data.chat_metadata.find(id);
    const std::optional<records::JsonValue> saved_marks =
        saved_marks_it == store->data.chat_metadata.end() ? std::nullopt : std::optional(saved_marks_it->second);
    auto fail = [&](std::string text) -> TurnResult {
      if (appended_message) chat->messages.pop_back();
      if (removed_message) chat->messages.push_back(std::move(*removed_message));
      chat->name = saved_name;
      chat->model = saved_model;
      chat->thinking = saved_thinking;
      if (saved_marks) {
        store->data.chat_metadata[id] = *saved_marks;
      } else {
        store->data.chat_metadata.erase(id);
      }
      return std::unexpected(std::move(text));
    };

    // A message that only asks to go on stands for the newest real objective before it.
    std::optional<intent::PreparedMessage> earlier_objective;
    if (!request.continuation && asks_to_continue) earlier_objective = intent::continuation_objective(chat->messages);
    const intent::PreparedMessage& objective = earlier_objective ? *earlier_objective : prepared_message;
    work.objective = objective.text;
    auto records = services.attachments.records ? services.attachments.records(id)
                                                : std::expected<std::vector<Json>, std::string>(std::vector<Json>{});
    if (!records) return fail(std::move(records.error()));
    auto route = choose_turn_route(*chat, {objective, asks_to_continue, request.research.value_or(false),
                                           request.continuation, records->size()});
    if (!route) return fail(std::move(route.error()));
    work.route = route->route;
    if (chat->messages.empty()) chat->name = std::string(common::first_scalars(message, kTitleCharacters));
    if (request.continuation) {
      const Json& verification =
          chat->messages.empty() ? Json() : member(chat->messages.back().get(), "verification");
      if (chat->messages.empty() || !(text_is(verification, records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) ||
                                      text_is(verification, records::enum_name(records::TurnVerification::QUESTION_ANSWERED)))) {
        return fail(std::string(kConversationChanged));
      }
    } else if (!chat->messages.empty()) {
      const Json& last = chat->messages.back().get();
      if (text_is(member(last, "role"), records::message_role::kUser) && text_is(member(last, "content"), message) &&
          !text_is(member(last, "status"), records::message_status::kComplete)) {
        removed_message = std::move(chat->messages.back());
        chat->messages.pop_back();
      }
    }
    records = services.attachments.records ? services.attachments.records(id)
                                           : std::expected<std::vector<Json>, std::string>(std::vector<Json>{});
    if (!records) return fail(std::move(records.error()));
    if (request.continuation) {
      work.attachment_ids = continued_attachment_ids(*chat);
    } else {
      for (const Json& record : *records) {
        if (const Json& attachment_id = member(record, "id"); attachment_id.is_string()) {
          work.attachment_ids.push_back(attachment_id.get<std::string>());
        }
      }
      chat->messages.emplace_back(user_turn_message(*records, message, work.objective, work.route, now_ms(services)));
      appended_message = true;
    }
    if (request.narration) {
      auto session = request.narration->lock();
      if (session.poisoned()) return fail(std::string(voice::kVoiceBusy));
      session->message_index = chat->messages.size();
    }

    HistoryRequestContents history = history_request_contents(*chat);
    Json contents = history.last.take();
    if (request.continuation) {
      contents.push_back(Json{{"parts", Json::array({Json{{"text", std::string(kContinuationPrefix) + message}}})},
                              {"role", "user"}});
    }
    auto agent_state = flow_control::agent_snapshot(*services.agent, id);
    if (!agent_state) return fail(std::move(agent_state.error()));
    std::optional<std::string> resumed = request.mission;
    if (!resumed && !request.continuation && asks_to_continue) {
      resumed = waiting_mission_for(*agent_state, work.objective);
    }
    if (auto refused = append_text_part(contents, focus_text(work.objective, message), "Contexto vacío", "Partes inválidas")) {
      return fail(std::string(*refused));
    }
    const auto marks = store->data.chat_metadata.find(id);
    const Json& kind = marks == store->data.chat_metadata.end() ? Json() : member(marks->second.get(), "kind");
    const bool folder = member(*agent_state, "root").is_string();
    if (auto refused = append_text_part(contents, mode_instruction_text(kind.is_string() ? kind.get<std::string>() : "chat", folder),
                                        "Contexto vacío", "Partes inválidas")) {
      return fail(std::string(*refused));
    }
    const std::uint64_t contents_size = history.written.bytes() + request_contents_size(contents);
    if (contents_size > kRequestSizeLimit) return fail(std::string(kContextTooLarge));
    Json& chat_marks = store->data.chat_metadata[id].mutable_value();
    if (!chat_marks.is_object()) chat_marks = Json::object();
    if (member(chat_marks, "workspace_started") != Json(true)) {
      chat_marks["workspace_root"] = member(*agent_state, "root");
      chat_marks["workspace_started"] = true;
      chat_marks["updated"] = now_ms(services);
    }
    if (auto saved = vertex_history_save(*store); !saved) return fail(std::move(saved.error()));

    common::CancelFlag cancel = common::make_cancel_flag();
    store->running[id] = cancel;
    registration.emplace(services.vertex, id, cancel);

    prepared.contents = std::move(contents);
    prepared.written = std::move(history.written);
    prepared.contents_size = contents_size;
    prepared.id = id;
    prepared.channel = turn_channel;
    prepared.cancel = cancel;
    prepared.attachment_ids = work.attachment_ids;
    prepared.continuation = request.continuation;
    prepared.root = store->folder;
    for (std::string& listed : memory_map::listed_chat_ids(store->data)) prepared.listed_chats.insert(std::move(listed));
    prepared.objective = objective;
    prepared.route = work.route;
    prepared.model = route->model;
    prepared.thinking = route->thinking;
    prepared.resumed_mission = std::move(resumed);
    prepared.dictated = request.narration != nullptr;
    prepared.message = message;
  }

  work.start_instant = std::chrono::steady_clock::now();
  vertex::TurnResult outcome = prepare_turn(services, std::move(prepared));
  return finish_turn(services, work, *registration, std::move(outcome));
}

}  // namespace kavro::vertex::pipeline
