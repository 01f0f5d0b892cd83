#pragma once
// The records a chat turn leaves in the conversation store: the user message of a new turn, the
// assistant message of a failed turn, the "inference" activity entry, and the conversation's
// context size after a turn. Every record is a free JSON object (keys in byte order).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/conversation.hpp"
#include "vertex/engine/turn_error.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::string_view kStopText =
    "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.";
inline constexpr std::string_view kFailureHead = "No pude terminar esto: ";
inline constexpr std::string_view kFailureTail =
    "Lo que ya hice se conserva. Escribe «continúa» cuando quieras y retomo sin repetir nada.";
// What stands in for an error text that looks like it holds a credential.
inline constexpr std::string_view kScreenedErrorText =
    "Error omitido: su texto parecía contener credenciales";

// The user message of a new turn, with status "SENDING".
nlohmann::json user_turn_message(const std::vector<nlohmann::json>& attachments, std::string_view message,
                                 std::string_view objective, const nlohmann::json& route, std::uint64_t now_ms);

// `error` unless a secret detector finds a credential-like marker in it; then the fixed text.
std::string screened_error_text(std::string_view error);

// The stop text for a stopped turn, else the failure text around `error`.
std::string failure_content(TurnEnd end, std::string_view error);

struct FailureRecordInputs {
  std::string_view error;
  nlohmann::json mission;  // the mission the turn worked on, or null
  nlohmann::json process_events = nlohmann::json::array();
  std::uint64_t started_ms = 0;
  std::uint64_t finished_ms = 0;
  nlohmann::json processing_trace;  // the failure trace
  TurnEnd end = TurnEnd::Failed;
  std::string_view kept_words;  // a stopped answer's words as they streamed; empty when none are kept
};
// The assistant message of a turn that ended short: the stop text or the failure text; a stopped
// answer that kept its words holds them instead, with `stopped` true.
nlohmann::json failure_record(const FailureRecordInputs& inputs);

// The activity entry of a finished turn: after a record (`error` null) or after an error.
nlohmann::json inference_event(std::string_view conversation, std::uint64_t duration_ms, const nlohmann::json* record,
                               const std::string* error, std::uint64_t time_ms);

// Whether a stored message with `steer` true holds `note`, searched from the newest; removes it.
void remove_steering_message(records::Conversation& conversation, std::string_view note);

// The context size after a turn record: the prompt tokens of its usage (else its official
// context count) plus its candidate tokens; and the compaction summary it carries, if any.
void apply_turn_accounting(records::Conversation& conversation, const nlohmann::json& record);

// A copy of the newest mission of `agent_state` that is adaptive and whose objective equals or
// ends with `objective`; null when none.
nlohmann::json turn_mission_of(const nlohmann::json& agent_state, std::string_view objective);

}  // namespace kavro::vertex::pipeline
