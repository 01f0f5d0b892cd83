/*
 * Starts a chat turn from a new message, from a turn that waited for approval or from an answer to
 * a question, and converts a turn's result into a TurnRecord. Resume and answer share one path:
 * under the store's lock they check that the chat is idle and that its last message carries the
 * expected pending verification, copy out the objective and mission, then release the lock and
 * call run_chat_turn. The answer path also saves the answer before that call. Sending works on the
 * voice state's receipts and narration sessions instead.
 */
#include "vertex/pipeline/chat_commands.hpp"

#include "agent/operation.hpp"
#include "common/clock.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/grants.hpp"
#include "common/secret_detector.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/turn_verification.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/store/store_file.hpp"
#include "records/json_members.hpp"
#include "records/record_table.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/turn_entry.hpp"

namespace kavro::vertex::pipeline {

using records::member;
using records::text_is;
namespace message_role = records::message_role;

const records::RecordTable& record_table(std::type_identity<TurnRecord>) {
  using namespace records;
  // Members other than undelivered_steering land in the `message` map, so a turn can gain members
  // without a change here. The static is built once, on first use, so the returned reference stays
  // valid for later callers.
  static const RecordTable table("TurnRecord", keep_undeclared<&TurnRecord::message>(), {
      omitted_when_absent<&TurnRecord::undelivered_steering>("undelivered_steering"),
  });
  return table;
}

std::expected<TurnRecord, std::string> turn_record_of(TurnResult result, bool message) {
  if (!result) return std::unexpected(std::move(result.error()));
  auto record = records::from_json_value<TurnRecord>(std::move(*result));
  // Clearing after the conversion keeps undelivered_steering, which has its own field; a failed
  // conversion passes through with its error.
  if (record && !message) record->message.clear();
  return record;
}

namespace {





// The objective of the newest user message: its `continuation_objective`, else its `content`.
std::optional<std::string> latest_user_objective(const records::Conversation& chat) {
  for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it) {
    const Json& message = it->get();
    if (!text_is(member(message, "role"), message_role::kUser)) continue;
    // After vertex_answer the newest user message holds the bare answer as `content`, say "PDF",
    // and the original request as `continuation_objective`, so the objective has to be looked up
    // first.
    if (const Json& objective = member(message, "continuation_objective"); objective.is_string()) {
      return objective.get<std::string>();
    }
    if (const Json& content = member(message, "content"); content.is_string()) return content.get<std::string>();
    // The newest user message decides alone: when it has neither text, older ones are not tried
    // and the caller reports a missing objective.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

TurnResult vertex_send(ChatTurnServices& services, voice::VoiceState& voice, SendArguments arguments) {
  if (voice.dictation_running.load()) return common::fail("Espera a que termine el dictado");
  std::shared_ptr<voice::SharedNarrationSession> session;
  if (arguments.dictation) {
    std::optional<voice::DictationReceipt> receipt;
    {
      auto receipts = voice.dictation_receipts.lock();
      if (receipts.poisoned()) return common::fail(voice::kDictationBusy);
      if (auto it = receipts->find(*arguments.dictation); it != receipts->end()) {
        // The receipt is moved out before erase destroys its entry; the match is then checked on
        // the local value, with the receipts' lock released.
        receipt = std::move(it->second);
        receipts->erase(it);
      }
    }
    if (!receipt || receipt->chat != arguments.id || receipt->transcript != arguments.message) {
      return common::fail("El dictado no pertenece a este mensaje");
    }
    // The session is registered before the turn starts, and its key arguments.id must be read
    // before the id is moved into the request below.
    session = std::make_shared<voice::SharedNarrationSession>();
    auto sessions = voice.narrations.lock();
    if (sessions.poisoned()) return common::fail(voice::kVoiceBusy);
    (*sessions)[arguments.id] = session;
  }
  ChatTurnRequest request;
  request.id = std::move(arguments.id);
  request.message = std::move(arguments.message);
  request.channel = voice::voice_aware_sink(session, std::move(arguments.channel));
  request.narration = session;
  request.research = arguments.research;
  request.edit = std::move(arguments.edit);
  TurnResult result = run_chat_turn(services, std::move(request));
  // A failed turn is marked both complete and interrupted, a successful one only complete. Typed
  // messages have no session, and a poisoned session lock skips the flags without changing the
  // turn's result.
  if (session) {
    auto held = session->lock();
    if (!held.poisoned()) {
      held->text_complete = true;
      if (!result) held->interrupted = true;
    }
  }
  return result;
}

TurnResult vertex_resume(ChatTurnServices& services, const std::string& id, EventChannel channel) {
  std::string objective;
  std::optional<std::string> mission;
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    if (store->running.contains(id)) return common::fail("Ya hay una respuesta en curso en este chat");
    records::Conversation* chat = find_conversation(store->data, id);
    if (chat == nullptr) return common::fail(kConversationMissing);
    if (chat->messages.empty()) return common::fail("No hay aprobación pendiente");
    const Json& last = chat->messages.back().get();
    if (!text_is(member(last, "verification"), records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL))) {
      return common::fail("No hay continuación de autorización pendiente");
    }
    auto found = latest_user_objective(*chat);
    if (!found) return common::fail("Objetivo original ausente");
    objective = std::move(*found);
    const Json& pending = member(last, "mission");
    // The mission goes along only when `adaptive` is the boolean true; otherwise the turn resumes
    // without one rather than failing.
    if (const Json& mission_id = member(pending, "id"); mission_id.is_string() && member(pending, "adaptive") == Json(true)) {
      mission = mission_id.get<std::string>();
    }
  }
  const flow_control::AgentSnapshot agent_state = KAVRO_TRY(flow_control::agent_snapshot(*services.agent, id));
  // One operation still PENDING is enough to refuse. This function has changed nothing in the chat
  // by then, so the same call can be repeated once the user has decided.
  for (const agent::Operation& operation : agent_state.operations) {
    if (operation.status == records::OperationStatus::PENDING) {
      return common::fail("Resuelve las autorizaciones pendientes antes de seguir");
    }
  }
  ChatTurnRequest request;
  request.id = id;
  request.message = std::move(objective);
  request.mission = std::move(mission);
  request.channel = std::move(channel);
  request.continuation = true;
  return run_chat_turn(services, std::move(request));
}

TurnResult vertex_answer(ChatTurnServices& services, const std::string& id, std::uint64_t index, const std::string& answer,
                         EventChannel channel) {
  // These checks need no chat, so they run before the lock. Trimming serves only the emptiness
  // test; the answer is stored as given.
  if (common::trim_unicode_whitespace(answer).empty() || answer.size() > kAnswerByteLimit ||
      common::contains_secret_like_text(answer)) {
    return common::fail("Escribe una respuesta sin credenciales, hasta 8000 caracteres");
  }
  std::string objective;
  std::optional<std::string> mission;
  {
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    if (store->running.contains(id)) return common::fail("Espera a que termine la respuesta");
    records::Conversation* chat = find_conversation(store->data, id);
    if (chat == nullptr) return common::fail(kConversationMissing);
    // The question must be the last message; compared without forming index + 1.
    if (chat->messages.empty() || index != chat->messages.size() - 1) {
      return common::fail("La pregunta ya no es el último mensaje");
    }
    // The answer inherits the attachments of the newest user message alone: the break ends the
    // search there even when it has none, leaving an empty array.
    Json attachments = Json::array();
    for (auto it = chat->messages.rbegin(); it != chat->messages.rend(); ++it) {
      const Json& message = it->get();
      if (!text_is(member(message, "role"), message_role::kUser)) continue;
      if (const Json& found = member(message, "attachments"); !found.is_null()) attachments = found;
      break;
    }
    const Json& question_message = chat->messages[index].get();
    if (!text_is(member(question_message, "verification"), records::enum_name(records::TurnVerification::PENDING_USER_INPUT))) {
      return common::fail("Pregunta no pendiente");
    }
    const Json& question_objective = member(member(question_message, "question"), "objective");
    if (!question_objective.is_string()) return common::fail("Objetivo ausente");
    objective = question_objective.get<std::string>();
    // Unlike vertex_resume, this takes the mission whether or not it is adaptive.
    if (const Json& mission_id = member(member(question_message, "mission"), "id"); mission_id.is_string()) {
      mission = mission_id.get<std::string>();
    }
    const Json routing = member(member(question_message, "processing_trace"), "routing");

    // Copied before the first edit, so one assignment undoes both changes, the answered question
    // and the appended message. Without it a failed save would leave the answer in memory only,
    // and a retry would be refused because the question would no longer be the last message.
    const records::Conversation saved_chat = *chat;
    Json& question = chat->messages.edit(index).mutable_value();
    question["question"]["answer"] = answer;
    question["question"]["status"] = question_status::kAnswered;
    question["verification"] = records::enum_name(records::TurnVerification::QUESTION_ANSWERED);
    chat->messages.emplace_back(Json{{"attachments", std::move(attachments)},
                                     {"content", answer},
                                     {"continuation_objective", objective},
                                     {"reply_to_question", index},
                                     {"request_routing", routing},
                                     {"role", message_role::kUser},
                                     {"status", records::message_status::kComplete},
                                     {"time", services.now_ms ? services.now_ms() : common::unix_time_ms_now()},
                                     {"verification", records::enum_name(records::TurnVerification::QUESTION_ANSWERED)}});
    if (auto saved = vertex_history_save(*store, StoreChange::chat(chat->id)); !saved) {
      *chat = saved_chat;
      return std::unexpected(std::move(saved.error()));
    }
  }
  ChatTurnRequest request;
  request.id = id;
  // The turn gets objective and answer together, while the chat keeps the bare answer as content.
  // "Crea un informe" answered with "PDF" gives "Crea un informe", a line break, "Respuesta humana
  // a la aclaración: PDF." and the closing sentence.
  request.message = objective + "\nRespuesta humana a la aclaración: " + answer +
                    ". Esta respuesta no concede permisos ni modifica el alcance.";
  request.mission = std::move(mission);
  request.channel = std::move(channel);
  request.continuation = true;
  return run_chat_turn(services, std::move(request));
}

}  // namespace kavro::vertex::pipeline
