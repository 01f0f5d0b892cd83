#include "vertex/pipeline/steer_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/utf8.hpp"
#include "flow_control/receipts.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/json_members.hpp"
#include "vertex/connection/store_file.hpp"
#include "vertex/connection/credential_refusal.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/turn_entry.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;
using records::member;

constexpr std::string_view kTurnEnded = "Este chat ya terminó de trabajar";
constexpr std::string_view kReportUnavailable = "Informe no disponible";
constexpr std::string_view kReportInvalid = "Informe inválido";
constexpr std::string_view kReportAltered = "Informe del historial sin integridad confirmada";
constexpr std::string_view kVerifiedDelivery = "FILE_CREATED_AND_READBACK_VERIFIED";

}  // namespace

std::expected<json, std::string> vertex_steer(VertexState& state, flow_control::AgentRuntime& runtime,
                                              std::uint64_t now_ms, std::string_view id, std::string_view message) {
  if (common::trim_unicode_whitespace(message).empty() || message.size() > kSteerMessageLimit) {
    return common::fail(kMessageInvalid);
  }
  if (common::contains_secret_like_text(message)) return common::fail(kNoCredentials);

  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  if (!store->running.contains(std::string(id))) return common::fail(kTurnEnded);
  records::Conversation* chat = find_conversation(store->data, id);
  if (chat == nullptr) return common::fail(kConversationMissing);

  chat->messages.emplace_back(json{{"content", message}, {"role", "user"}, {"status", "COMPLETE"}, {"steer", true},
                                   {"time", now_ms}});
  // A message the turn never receives is not kept: on a failed save or queue it leaves the chat,
  // and the saved store, as they were.
  if (auto saved = vertex_history_save(*store); !saved) {
    chat->messages.pop_back();
    return std::unexpected(saved.error());
  }
  if (auto queued = flow_control::agent_push_steering_note(runtime, id, message); !queued) {
    chat->messages.pop_back();
    (void)vertex_history_save(*store);
    return std::unexpected(queued.error());
  }
  return json{{"status", "STEER_RECEIVED"}};
}

std::expected<json, std::string> vertex_report_preview(VertexState& state, std::string_view id, std::uint64_t index) {
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  records::Conversation* chat = find_conversation(store->data, id);
  if (chat == nullptr) return common::fail(kConversationMissing);
  if (index >= chat->messages.size()) return common::fail(kReportUnavailable);

  const json& message = chat->messages[static_cast<std::size_t>(index)].get();
  const json& artifact = member(message, "generated_artifact");
  const json& status = member(artifact, "status");
  if (member(message, "role") != "assistant" || !status.is_string() || status.get_ref<const std::string&>() != kVerifiedDelivery) {
    return common::fail(kReportUnavailable);
  }
  const json* report = &member(message, "artifact_content");
  if (!report->is_string()) report = &member(message, "content");
  if (!report->is_string()) return common::fail(kReportInvalid);
  const std::string& text = report->get_ref<const std::string&>();
  const json& recorded = member(artifact, "sha256");
  if (!recorded.is_string() || recorded.get_ref<const std::string&>() != common::sha256_hex(text)) {
    return common::fail(kReportAltered);
  }

  auto written = managed_reports::managed_report_write(store->folder, id, text);
  if (!written) return std::unexpected(written.error());
  auto read = managed_reports::managed_report_read(store->folder, id, text);
  if (!read) return std::unexpected(read.error());
  return json{{"coverage", "COMPLETE_BOUNDED_FILE_READ"},
              {"kind", "markdown"},
              {"path", written->path.string()},
              {"sha256", recorded},
              {"text", std::move(*read)},
              {"title", member(artifact, "title")}};
}

}  // namespace kavro::vertex::pipeline
