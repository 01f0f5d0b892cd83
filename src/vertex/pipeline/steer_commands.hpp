#pragma once
// Two short commands of the chat window that run while the store's lock is held from start to
// end: a message added to a chat whose turn is still running (stored at once and queued for the
// turn as a steering note), and the preview of a report an earlier answer delivered as a file.
//
// Lock order: the store's lock, then the agent runtime's steering queues; nothing takes them the
// other way round.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <type_traits>

#include "flow_control/agent_runtime.hpp"
#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::size_t kSteerMessageLimit = 16'000;

// The `status` of vertex_steer's answer.
KAVRO_ENUM(SteerStatus, STEER_RECEIVED);

// vertex_steer's answer: the message joined the running turn.
struct SteerReceived {
  SteerStatus status = SteerStatus::STEER_RECEIVED;
};
const records::RecordTable& record_table(std::type_identity<SteerReceived>);

// The `kind` of a report's preview: a report is always shown as Markdown.
KAVRO_ENUM(ReportPreviewKind, markdown);

// vertex_report_preview's answer: a delivered report read back from the managed reports.
struct ReportPreview {
  std::string coverage = "COMPLETE_BOUNDED_FILE_READ";
  ReportPreviewKind kind = ReportPreviewKind::markdown;
  std::string path;
  std::string sha256;
  std::string text;
  records::JsonValue title;  // the title the message recorded, as stored (null when absent)
};
const records::RecordTable& record_table(std::type_identity<ReportPreview>);

// Appends {content, role "user", status "COMPLETE", steer true, time} to the running chat `id`,
// saves the store and queues `message` for the turn. Errors:
// "Mensaje vacío o demasiado largo", "No envíes credenciales en el chat.", "Estado ocupado",
// the unreadable notice, "Este chat ya terminó de trabajar", "Conversación inexistente", and the
// store save's and the queue's errors. A failed save or queue leaves the conversation as it was.
std::expected<SteerReceived, std::string> vertex_steer(VertexState& state, flow_control::AgentRuntime& runtime,
                                                       std::uint64_t now_ms, std::string_view id,
                                                       std::string_view message);

// The report the assistant message at `index` of chat `id` delivered as a verified file, written
// again into the managed reports (a report already there is only read back) and read back.
// Errors: "Estado ocupado", the unreadable notice,
// "Conversación inexistente", "Informe no disponible", "Informe inválido", "Informe del
// historial sin integridad confirmada", and the managed report's codes. Never changes the chat.
std::expected<ReportPreview, std::string> vertex_report_preview(VertexState& state, std::string_view id,
                                                                std::uint64_t index);

}  // namespace kavro::vertex::pipeline
