/*
 * Finds one message in the locked conversation store and passes it through checks in a fixed
 * order: store, conversation, index, role and file status, text, digest. The first check that
 * fails decides the error text. The result is filled only after the digest matches, so a caller
 * never gets a partial report.
 */
#include "vertex/connection/history_report.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "records/json_members.hpp"
#include "records/report_delivery_status.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

std::expected<HistoryReport, std::string> history_report_open(VertexState& state, std::string_view id,
                                                              std::uint64_t index) {
  // Held until return: `chat`, `message` and `text` point into the store's data, not at copies.
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  const records::Conversation* chat = find_conversation(store->data, id);
  if (chat == nullptr) return common::fail(kConversationMissingText);
  // Compared at 64 bits before the narrowing cast below; with 3 messages, index 3 is refused.
  if (index >= chat->messages.size()) return common::fail(kReportUnavailableText);

  const json& message = chat->messages[static_cast<std::size_t>(index)].get();
  const json& artifact = member(message, "generated_artifact");
  const json& status = member(artifact, "status");
  // `is_string` must come first, since `get_ref` throws on another type.
  if (member(message, "role") != "assistant" || !status.is_string() ||
      status.get_ref<const std::string&>() !=
          records::enum_name(records::ReportDeliveryStatus::FILE_CREATED_AND_READBACK_VERIFIED)) {
    return common::fail(kReportUnavailableText);
  }
  const json* text = &member(message, "artifact_content");
  // An empty `artifact_content` is still a text, so it does not fall back to `content`.
  if (!text->is_string()) text = &member(message, "content");
  if (!text->is_string()) return common::fail(kReportInvalidText);
  const json& recorded = member(artifact, "sha256");
  const std::string& report = text->get_ref<const std::string&>();
  if (!recorded.is_string() || recorded.get_ref<const std::string&>() != common::sha256_hex(report)) {
    return common::fail(kReportAlteredText);
  }
  HistoryReport out;
  out.text = report;
  const json& title = member(artifact, "title");
  out.title = title.is_string() ? title.get<std::string>() : std::string(kDefaultReportTitle);
  out.stated_title = title;
  out.sha256 = recorded.get<std::string>();
  out.folder = store->folder;
  return out;
}

}  // namespace kavro::vertex
