/*
 * Finishes the message of a chat turn: it puts a notice before a partial answer, cleans the text
 * the user reads, and saves a document-like answer as a managed report with a summary for the
 * chat. All steps read and change the same JSON message, and their order matters, because the
 * document step works on the content that the notice and the cleaning have left. When the report
 * cannot be written the error is returned before any artifact or presentation is set, but the
 * earlier changes to the message stay.
 */
#include "vertex/evidence/turn_verdict.hpp"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "common/digest.hpp"
#include "common/markdown_heading.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/turn_verification.hpp"
#include "response_delivery/completion_reconciliation.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/connection/latex_plain_text.hpp"
#include "vertex/evidence/progress_texts.hpp"
#include "vertex/evidence/text_scan.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/json_value.hpp"
#include "response_delivery/delivery_decision.hpp"
#include "response_delivery/fenced_document.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace capability = records::capability;

// The most outstanding items that a partial notice lists.
constexpr std::size_t kNoticeLines = 8;
constexpr std::size_t kShortAnswerCharacters = 200;
// The shortest run after a prefix that is taken for an identifier; hyphens inside the run count as
// well as digits.
constexpr std::size_t kIdentifierDigits = 6;
constexpr std::array<std::string_view, 7> kWrittenFileCapabilities = {
    capability::kReport,     capability::kWriteFile,  capability::kExportPdf,   capability::kExportDocx,
    capability::kExportXlsx, capability::kExportPptx, capability::kExportChart,
};
constexpr std::array<std::string_view, 4> kOfficeExportCapabilities = {
    capability::kExportPdf, capability::kExportDocx, capability::kExportXlsx, capability::kExportPptx,
};

using records::member;

using records::text_of;

using records::text_or_empty;

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (entry == text) return true;
  }
  return false;
}

bool is_completed(const json& operation) {
  // A status that is missing or not text is read as empty text.
  return records::OperationStatusText::from_text(text_or_empty(member(operation, "status"))) ==
         records::OperationStatus::COMPLETED;
}
std::string_view capability_of(const json& operation) {
  return text_or_empty(member(member(operation, "proposal"), "capability"));
}

bool needs_partial_notice(std::string_view verification) {
  // The message holds the verification as text, so it is compared with the names of the enum
  // values.
  return verification == records::enum_name(records::TurnVerification::PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION) ||
         verification == records::enum_name(records::TurnVerification::PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION) ||
         verification == records::enum_name(records::TurnVerification::PARTIAL_NATIVE_OBJECTIVE_EVIDENCE);
}

// The observed-work lines: test runs that passed first, then files written.
std::string observed_work_lines(const json& operations) {
  std::string lines;
  if (!operations.is_array()) return lines;
  for (const auto& operation : operations) {
    if (!is_completed(operation) || capability_of(operation) != capability::kIsolatedCommand) continue;
    const json& result = member(operation, "result");
    const json& exit_code = member(result, "exit_code");
    const json& count = member(result, "test_count_observed");
    // is_number_integer is also true for unsigned values, so the number is read in the type it is
    // stored in. A missing code, a text "0" or a floating 0.0 is not taken as success.
    const bool exit_zero = exit_code.is_number_integer() &&
                           (exit_code.is_number_unsigned() ? exit_code.get<std::uint64_t>() == 0
                                                           : exit_code.get<std::int64_t>() == 0);
    const bool tests_ran = (count.is_number_unsigned() && count.get<std::uint64_t>() > 0) ||
                           (count.is_number_integer() && !count.is_number_unsigned() && count.get<std::int64_t>() > 0);
    // Both are needed: a run that exits with 0 but observed no tests gives no line. Exit code 0,
    // count 12 and query "unit" give "- unit: 12 pruebas ejecutadas y aprobadas."
    if (!exit_zero || !tests_ran) continue;
    const std::string_view query = text_or_empty(member(member(operation, "proposal"), "query"));
    lines.append("- ")
        .append(query.empty() ? std::string_view("Perfil aislado") : query)
        .append(": ")
        .append(count.dump())
        .append(" pruebas ejecutadas y aprobadas.\n");
  }
  // A second pass keeps the files after all test lines, whatever order the operations ran in. A
  // path written by two completed operations is listed twice.
  for (const auto& operation : operations) {
    if (!is_completed(operation) || !is_one_of(capability_of(operation), kWrittenFileCapabilities)) continue;
    lines.append("- Archivo escrito y comprobado: ")
        .append(text_or_empty(member(member(operation, "proposal"), "path")))
        .append(".\n");
  }
  return lines;
}

void add_partial_notice(json& message) {
  // A copy, because `content` is replaced below while the first answer is kept. `answer` is a view
  // into this copy, so the copy may be moved away only after the last use of `answer`.
  json draft = member(message, "content");
  const std::string_view answer = common::trim_unicode_whitespace(text_or_empty(draft));

  std::string notice(kPartialNoticeHead);
  std::size_t listed = 0;
  const json& outstanding = member(message, "outstanding_evidence");
  if (outstanding.is_array()) {
    for (const auto& item : outstanding) {
      // Counts sentences written, not items seen: entries that are not text or have no notice
      // sentence take none of the 8 places.
      if (listed == kNoticeLines) break;
      if (!item.is_string()) continue;
      auto sentence = response_delivery::unfinished_action_notice(item.get_ref<const std::string&>());
      if (!sentence) continue;
      notice.append("- ").append(*sentence).append("\n");
      ++listed;
    }
  }
  // Stored on its own too, without the work lines or the answer that follow it in `content`.
  message["partial_notice"] = notice;

  std::string content = notice + "\n\n";
  // The length is that of the trimmed answer in characters, not bytes. At 199 the answer gives way
  // to the observed work and the closing offer; at 200 it is kept after the notice. Either way the
  // full first text stays in the draft member.
  if (verdict::character_count(answer) < kShortAnswerCharacters) {
    content.append(observed_work_lines(member(message, "operations"))).append("\n").append(kPartialClosingOffer);
  } else {
    content.append(answer);
  }
  message["unverified_model_completion_draft"] = std::move(draft);
  // Has to come before the next line, which moves `content` away.
  message["parts"] = json::array({json{{"text", content}}});
  message["content"] = std::move(content);
  message["native_completion_reconciled"] = true;
}

// Replaces each "op-" or "mission-" identifier with a fixed text, together with the backticks
// directly around it. In "Ver `op-123456` ya" the prefix starts at 5, the run goes from 8 to 14
// and has 6 characters, so "Ver " and the replacement are written and the scan goes on at 15, past
// the closing backtick.
std::string without_identifiers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // The next occurrence of each prefix at or after `at`, searched again only once passed, so a
  // text full of one prefix is scanned once.
  std::size_t op = text.find("op-");
  std::size_t mission = text.find("mission-");
  while (at < text.size()) {
    if (op != std::string_view::npos && op < at) op = text.find("op-", at);
    if (mission != std::string_view::npos && mission < at) mission = text.find("mission-", at);
    // npos is the largest value of its type, so min picks the prefix that was found and gives npos
    // only when neither is left.
    const std::size_t start = std::min(op, mission);
    if (start == std::string_view::npos) break;
    // The lengths of "op-" and "mission-".
    const std::size_t prefix_end = start + (start == op ? 3 : 8);
    std::size_t end = prefix_end;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '-')) ++end;
    // Too short for an identifier: the prefix is copied as it is and the scan goes on right after
    // it, so "op-12" comes out unchanged.
    if (end - prefix_end < kIdentifierDigits) {
      out.append(text.substr(at, prefix_end - at));
      at = prefix_end;
      continue;
    }
    // `start > at` makes sure that the backtick before the prefix has not been consumed already as
    // the closing one of the identifier before. Without it the length below could wrap round to a
    // huge value.
    const bool quoted = start > at && text[start - 1] == '`' && end < text.size() && text[end] == '`';
    out.append(text.substr(at, start - at - (quoted ? 1 : 0))).append(kIdentifierReplacement);
    at = end + (quoted ? 1 : 0);
  }
  // The rest after the last identifier, or the whole text when there was none.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// The last completed operation that wrote a report whose recorded hash is that of its text.
const json* report_operation(const json& message) {
  const json& operations = member(message, "operations");
  // A message that already carries its own artifact text needs no report operation, so none is
  // looked for.
  if (!operations.is_array() || !member(message, "artifact_content").is_null()) return nullptr;
  // Backwards, so that of several reports written in the turn the latest one that matches is
  // delivered.
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
    const json& operation = *it;
    if (!is_completed(operation)) continue;
    const json& proposal = member(operation, "proposal");
    if (!response_delivery::report_deliverable_detect(capability_of(operation), text_or_empty(member(proposal, "path")))) continue;
    const json& after_hash = member(operation, "after_hash");
    // The hash noted after the write has to agree with the one in the result; below it also has to
    // be the SHA-256 of the proposed text. Together they tie the text in the proposal to the
    // recorded file.
    if (!records::json_value_equal(after_hash, member(member(operation, "result"), "sha256"))) continue;
    const auto text = text_of(member(proposal, "text"));
    // Two missing hashes may compare equal above, so an operation without a hash or without text
    // is dropped here.
    const auto hash = text_of(after_hash);
    if (!text || !hash || *hash != common::sha256_hex(*text)) continue;
    // Points into the message's operations, so it holds only while that array is not changed.
    return &operation;
  }
  return nullptr;
}

// `wanted` is asked about the capability of completed operations only; the pointer returned goes
// into `operations`.
const json* first_completed(const json& operations, auto&& wanted) {
  if (!operations.is_array()) return nullptr;
  for (const auto& operation : operations) {
    if (is_completed(operation) && wanted(capability_of(operation))) return &operation;
  }
  return nullptr;
}

// An answer of research: reviewed as research, or asked for as deep research.
bool research_answer(const json& message, std::string_view objective) {
  return member(message, "research_quality").is_object() || response_delivery::deep_research_named(objective);
}

std::expected<void, std::string> deliver_document(json& message, std::string_view objective,
                                                  std::string_view conversation_id,
                                                  const std::filesystem::path& private_folder) {
  const auto content_text = text_of(member(message, "content"));
  // Without an answer text nothing is delivered, even when an operation wrote a report.
  if (!content_text || content_text->empty()) return {};
  const std::string content(*content_text);
  const json& operations = member(message, "operations");

  const json* report = report_operation(message);
  const json* office = operations.is_array() && !operations.empty()
                           ? first_completed(operations, [](std::string_view c) { return is_one_of(c, kOfficeExportCapabilities); })
                           : nullptr;
  // An exported office file is itself the document, so no managed report is written beside it and
  // the message only gets a presentation. A matching report operation takes precedence over the
  // export.
  if (office != nullptr && report == nullptr) {
    std::string summary = response_delivery::reconcile_completion(content, message);
    json presentation = response_delivery::decide_delivery(objective, content);
    presentation["chat_summary"] = std::move(summary);
    // Replaces any mode that decide_delivery has chosen.
    presentation["mode"] = "VERIFIED_OFFICE_ARTIFACT_WITH_CHAT_SUMMARY";
    message["presentation"] = std::move(presentation);
    return {};
  }
  const bool artifact_absent = member(message, "artifact_content").is_null();
  // When the turn wrote a plain file and the answer is no longer than the threshold, the answer
  // stays an ordinary chat message without presentation or artifact.
  if (report == nullptr && artifact_absent && operations.is_array() &&
      first_completed(operations, [](std::string_view c) { return c == capability::kWriteFile; }) != nullptr &&
      verdict::character_count(content) <= response_delivery::kDocumentThresholdCharacters) {
    return {};
  }

  std::string document;
  // The text is taken from the report operation first, then from the message's artifact, and only
  // then from the answer itself.
  if (report != nullptr) {
    document = text_or_empty(member(member(*report, "proposal"), "text"));
  } else if (const auto artifact = text_of(member(message, "artifact_content"))) {
    document = *artifact;
  } else {
    document = response_delivery::markdown_fence_block_extract(content);
  }
  // Tells the check that a document already exists, so the decision does not have to rest on the
  // objective and the text alone.
  const bool forced = report != nullptr || member(message, "generated_artifact").is_object();
  if (!response_delivery::document_delivery_wanted(objective, document, forced)) return {};

  // The write comes before any change to the message in this function, so an error returned here
  // leaves no artifact or presentation that names an unsaved report.
  const auto receipt = KAVRO_TRY(managed_reports::managed_report_write(private_folder, conversation_id, document));
  json artifact = managed_reports::report_receipt_to_json(receipt);
  if (report != nullptr) {
    artifact["source_operation"] = member(*report, "id");
    const json& path = member(member(*report, "proposal"), "path");
    artifact["source_path"] = path;
    if (const auto path_text = text_of(path)) {
      // The title is the last part of the path the operation wrote, with a fixed name for a path
      // that has none. Without a text path the receipt's own title is left alone.
      artifact["title"] = std::string(path_last_component(*path_text).value_or("Informe.md"));
    }
  } else if (!common::markdown_first_heading_line(document) && !research_answer(message, objective)) {
    // The writer names a text without a heading a research report; any other answer is a report
    // without a title of its own.
    artifact["title"] = std::string(kDefaultReportTitle);
  }

  // The summary is made from the document and not from the chat answer, since the two can differ.
  std::string summary = response_delivery::reconcile_completion(document, message);
  json presentation = response_delivery::decide_delivery(objective, document);
  presentation["chat_summary"] = std::move(summary);
  message["presentation"] = std::move(presentation);
  // Stored apart only when it differs from the answer, so that the same text is not carried twice.
  if (document != content) message["artifact_content"] = document;
  message["generated_artifact"] = std::move(artifact);
  return {};
}

}  // namespace

std::string scrub_turn_text(std::string_view text) {
  // Identifiers go first, so that their scan sees the prefixes and backticks as they stand in the
  // given text.
  return latex_to_plain_text(without_identifiers(text));
}

std::expected<void, std::string> verify_turn_completion(json& message, std::string_view objective,
                                                        std::string_view conversation_id,
                                                        const std::filesystem::path& private_folder) {
  if (!message.is_object()) return {};
  // An own copy, because the message is rewritten before the value is read for the last time.
  const std::string verification(text_or_empty(member(message, "verification")));

  // Before the cleaning below, so that the notice and the observed-work lines in `content` are
  // cleaned as well.
  if (needs_partial_notice(verification)) add_partial_notice(message);

  for (const char* key : {"content", "chat_synthesis"}) {
    // The cleaned text is a new string, complete before the old value it was read from is
    // replaced. A member that is missing or not text is not created or changed.
    if (const auto text = text_of(member(message, key))) message[key] = scrub_turn_text(*text);
  }

  // A turn that waits for the user's input or approval is not finished, so its text is cleaned but
  // no document is delivered, however long it is.
  if (verification == records::enum_name(records::TurnVerification::PENDING_USER_INPUT) || verification == records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) {
    return {};
  }
  return deliver_document(message, objective, conversation_id, private_folder);
}

}  // namespace kavro::vertex
