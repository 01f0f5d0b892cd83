/*
 * Writes a Markdown report from operation records and wraps it in an assistant message. The
 * records are walked twice, first for completed work and then for everything else, so the two
 * sections stay apart whatever the order of the records. Each section has a line limit, but the
 * message carries the full list. The overload for journal records turns them into JSON and calls
 * the other one, so the wording is decided in one place.
 */
#include "vertex/evidence/partial_result_report.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "records/message_role.hpp"
#include "records/turn_verification.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace capability = records::capability;

// Ends with the heading of the work section, so the work lines can be appended directly. That
// heading therefore appears even when nothing was completed.
constexpr std::string_view kProviderHeading =
    "**Google dejó de responder antes del cierre.** Todo lo hecho está guardado; escribe «continúa» y retomo "
    "sin repetir nada.\n\n## Trabajo comprobado\n";
constexpr std::string_view kResourceHeading =
    "# Resultado parcial de la misión\n\nLa misión llegó a su límite seguro de recursos antes de completar la "
    "verificación final. Los resultados observados se conservan.\n\n## Trabajo comprobado\n";
// Kept apart from the opening texts because it is written only when there is a failure line to
// follow.
constexpr std::string_view kFailuresHeading = "\n## Dependencias y fallos observados\n";
constexpr std::string_view kScopeSection =
    "\n## Alcance del resultado\nNo declaro terminado el objetivo ni invento una síntesis que no haya podido "
    "verificar. Los archivos existentes, sus recibos y los puntos de recuperación permanecen asociados a esta "
    "conversación.";
constexpr std::string_view kFailureWithoutError = "Revisa el permiso o la evidencia registrada";

using records::member;

// The result is a view into the JSON value, so it is valid only while that value lives and stays
// unchanged.
std::string_view text_member(const json& object, std::string_view key) {
  const json& value = member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

json mission_partial_result_report(std::string_view reason, const json& operations, std::uint64_t turn_total_tokens,
                                   std::uint64_t official_context_tokens, const json& automatic_compaction) {
  // Static, so that the reference below can bind to either array without copying the caller's
  // list.
  static const json kNoOperations = json::array();
  const json& list = operations.is_array() ? operations : kNoOperations;
  // Any reason other than the provider code, even an empty one, gets the resource heading.
  std::string content(reason == kProviderUnavailable ? kProviderHeading : kResourceHeading);

  std::size_t done = 0;
  for (const auto& operation : list) {
    if (done == kReportDoneLines) break;
    const auto status = records::OperationStatusText::from_text(text_member(operation, "status"));
    // What is passed over here is what the second loop picks up, since both make the same
    // comparison. An operation still running or waiting thus ends up in the failure section.
    if (status != records::OperationStatus::COMPLETED) continue;
    const json& proposal = member(operation, "proposal");
    const std::string_view capability = text_member(proposal, "capability");
    std::string_view target;
    if (capability == capability::kWebRead) {
      // Shows the address found in the result when there is one; without it the search words from
      // the proposal stand in.
      const json& url = member(member(operation, "result"), "url");
      target = url.is_string() ? std::string_view(url.get_ref<const std::string&>()) : text_member(proposal, "query");
    } else {
      target = text_member(proposal, "path");
      // With neither a path nor a query the line is still written, with nothing between the colon
      // and the full stop.
      if (target.empty()) target = text_member(proposal, "query");
    }
    content.append("- ").append(capability).append(": ").append(target).append(".\n");
    ++done;
  }

  std::size_t failed = 0;
  for (const auto& operation : list) {
    // The text is kept beside the parsed value because the line prints the status just as it was
    // recorded.
    const std::string_view status = text_member(operation, "status");
    if (records::OperationStatusText::from_text(status) == records::OperationStatus::COMPLETED) continue;
    // The counter is zero only at the first failure, so the heading appears once, or not at all.
    // Ten failures give the heading and eight lines; the loop ends at the ninth.
    if (failed == 0) content.append(kFailuresHeading);
    if (failed == kReportFailureLines) break;
    const json& error = member(member(operation, "result"), "error");
    content.append("- ")
        .append(text_member(member(operation, "proposal"), "capability"))
        .append(": ")
        .append(status)
        .append(" — ")
        .append(error.is_string() ? std::string_view(error.get_ref<const std::string&>()) : kFailureWithoutError)
        .append(".\n");
    ++failed;
  }
  content.append(kScopeSection);

  // The list is copied whole, including operations beyond the line limits. The values under
  // "limits" are fixed numbers reported to the reader; nothing here measures the turn against
  // them.
  return {
      {"role", records::message_role::kAssistant},
      {"content", std::move(content)},
      {"operations", list},
      {"turn_total_tokens", turn_total_tokens},
      {"verification", records::enum_name(records::TurnVerification::PARTIAL_RESOURCE_CHECKPOINT)},
      {"reason", std::string(reason)},
      {"limits", {{"model_turns", 70u}, {"observed_tokens", 1'200'000u}, {"dispatch_window_ms", 1'800'000u}}},
      {"official_context_tokens", official_context_tokens},
      {"automatic_compaction", automatic_compaction},
  };
}

json mission_partial_result_report(std::string_view reason, std::span<const agent::Operation> operations,
                                   std::uint64_t turn_total_tokens, std::uint64_t official_context_tokens,
                                   const json& automatic_compaction) {
  json records = json::array();
  for (const auto& operation : operations) {
    // A record that cannot be written as JSON (text that is not UTF-8) stands as null.
    auto record = agent::operation_to_json_value(operation);
    // The null keeps one entry per operation, in the same order, so a record that fails to convert
    // does not vanish from the list.
    records.push_back(record ? std::move(*record) : json(nullptr));
  }
  return mission_partial_result_report(reason, records, turn_total_tokens, official_context_tokens,
                                       automatic_compaction);
}

}  // namespace kavro::vertex
