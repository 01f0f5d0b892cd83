/*
 * Adds a user's message to a chat whose turn is running, and previews a report delivered earlier.
 * The steering path checks the text before it takes the lock, then appends, saves and queues under
 * that one lock, taking the message back out when a later step fails. The preview opens the report
 * from the history, writes it to the managed reports and shows what it reads back from there.
 */
#include "vertex/pipeline/steer_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/receipts.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/json_members.hpp"
#include "records/message_status.hpp"
#include "records/record_table.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/connection/credential_refusal.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/turn_entry.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

// The answer when the chat's id is not in the store's running set.
constexpr std::string_view kTurnEnded = "Este chat ya terminó de trabajar";

}  // namespace

const records::RecordTable& record_table(std::type_identity<SteerReceived>) {
  using namespace records;
  static const RecordTable table("SteerReceived", refuse_undeclared, {required<&SteerReceived::status>("status")});
  return table;
}

const records::RecordTable& record_table(std::type_identity<ReportPreview>) {
  using namespace records;
  static const RecordTable table("ReportPreview", refuse_undeclared, {
      required<&ReportPreview::coverage>("coverage"),
      required<&ReportPreview::kind>("kind"),
      required<&ReportPreview::path>("path"),
      required<&ReportPreview::sha256>("sha256"),
      required<&ReportPreview::text>("text"),
      required<&ReportPreview::title>("title"),
  });
  return table;
}

std::expected<SteerReceived, std::string> vertex_steer(VertexState& state, flow_control::AgentRuntime& runtime,
                                                       std::uint64_t now_ms, std::string_view id,
                                                       std::string_view message) {
  // Trimming serves only this test; the message is stored and queued as it came. The limit counts
  // bytes, so 16,000 plain letters pass but 8,001 two-byte letters do not.
  if (common::trim_unicode_whitespace(message).empty() || message.size() > kSteerMessageLimit) {
    return common::fail(kMessageInvalid);
  }
  if (common::contains_secret_like_text(message)) return common::fail(kNoCredentials);

  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  // Checked under the same lock as the append, so the running set cannot change between the two.
  if (!store->running.contains(std::string(id))) return common::fail(kTurnEnded);
  records::Conversation* chat = find_conversation(store->data, id);
  if (chat == nullptr) return common::fail(kConversationMissing);

  // The append comes before the save because the save writes the store as it stands. `chat` points
  // into the store's data and is used only while the lock is held.
  chat->messages.emplace_back(json{{"content", message}, {"role", "user"}, {"status", records::message_status::kComplete}, {"steer", true},
                                   {"time", now_ms}});
  // A message the turn never receives is not kept: on a failed save or queue it leaves the chat,
  // and the saved store, as they were.
  if (auto saved = vertex_history_save(*store, StoreChange::chat(id)); !saved) {
    // The lock has been held since the append, so the last message is still the one added here.
    chat->messages.pop_back();
    return std::unexpected(saved.error());
  }
  // Queued only after the save succeeded, so the turn never receives a note whose save failed.
  if (auto queued = flow_control::agent_push_steering_note(runtime, id, message); !queued) {
    // The earlier save already wrote the message, so the chat is saved again without it. The
    // caller gets the queue's error, whatever this second save returns.
    chat->messages.pop_back();
    (void)vertex_history_save(*store, StoreChange::chat(id));
    return std::unexpected(queued.error());
  }
  return SteerReceived{};
}

std::expected<ReportPreview, std::string> vertex_report_preview(VertexState& state, std::string_view id,
                                                                std::uint64_t index) {
  // Each step returns its own error at once, so a report that cannot be opened is never written.
  const auto report = KAVRO_TRY(history_report_open(state, id, index));
  const auto written = KAVRO_TRY(managed_reports::managed_report_write(report.folder, id, report.text));
  auto read = KAVRO_TRY(managed_reports::managed_report_read(report.folder, id, report.text));
  ReportPreview preview;
  preview.path = written.path.string();
  preview.sha256 = report.sha256;
  // The text shown is the one read back, while the digest and title come from the opened report;
  // `kind` and `coverage` keep their defaults.
  preview.text = std::move(read);
  preview.title = report.stated_title;
  return preview;
}

}  // namespace kavro::vertex::pipeline
