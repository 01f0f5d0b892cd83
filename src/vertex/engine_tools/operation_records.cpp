/*
 * Turns native operation records into what the model and the interface are shown, and ties a
 * mission's operations to the turn. Short lines come from the typed Operation; result records are
 * built from the JSON snapshot, with texts cut by length and a digest and coverage note beside
 * them. Membership of a mission goes by operation id in two ways: operation_list_from_result also
 * accepts a stage's earlier attempts, while native_operations_check looks at the operation each
 * stage names now. That check also writes, to the adaptive mission and to the caller's
 * observations.
 */
#include "vertex/engine_tools/operation_records.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/try.hpp"
#include "common/url/url_host_key.hpp"
#include "common/utf8.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/grants.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "records/json_value.hpp"
#include "records/plan_operation_status.hpp"

namespace kavro::vertex {
namespace {

using records::find_member;
using nlohmann::json;
namespace capability = records::capability;

constexpr std::size_t kReceiptCharacters = 8'000;
// A web read passes both limits in turn: its page text is cut to 8,000 characters, then the
// serialised receipt to 6,000.
constexpr std::size_t kResultExcerptCharacters = 6'000;
constexpr std::size_t kMissionResultRecords = 16;
constexpr std::size_t kProjectExcerptCharacters = 10'000;

std::string spaced(std::string_view capability) {
  std::string words(capability);
  for (auto& c : words) {
    if (c == '_') c = ' ';
  }
  return words;
}

std::string last_component(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  const std::string_view last =
      cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
  // A path that ends in a separator, such as "a/b/", has an empty last part and comes back whole,
  // as does one whose last part is not UTF-8.
  if (last.empty() || !common::is_valid_utf8(last)) return path;
  return std::string(last);
}

std::string first_characters(const std::string& text, std::size_t count) {
  return common::is_valid_utf8(text) ? std::string(common::first_scalars(text, count)) : text.substr(0, count);
}

std::string summary_line(const agent::Operation& operation) {
  const agent::Proposal& p = operation.proposal;
  const std::string& c = p.capability;
  const std::string name = last_component(p.path);
  if (c == capability::kSearch) return fmt::format("Buscar «{}» en el proyecto", first_characters(p.query, 60));
  if (c == capability::kWebRead) {
    const json& result = operation.result.get();
    const json* url = find_member(result, "url");
    // The result's address wins over the proposed one; while there is no result, the host comes
    // from the query, which for a web read holds the address. Without a title the line is just
    // "Leer" and the host.
    const std::string host = common::url::url_host_key(url != nullptr && url->is_string() ? url->get<std::string>() : p.query);
    const std::string title =
        first_characters(std::string(common::trim_unicode_whitespace(records::text_or_empty(records::member(result, "title")))), 70);
    return title.empty() ? fmt::format("Leer {}", host) : fmt::format("Leer {} · {}", host, title);
  }
  if (c == capability::kReadFile) return fmt::format("Leer {}", name);
  if (c == capability::kWriteFile) return fmt::format("Escribir {}", name);
  if (c == capability::kVerifyJson) return fmt::format("Validar {}", name);
  if (c == capability::kPdfAnalysis) return fmt::format("Revisar el PDF {}", name);
  if (c == capability::kListFiles || c == capability::kInspectProject) {
    return fmt::format("Inventariar {}", p.path.empty() ? std::string("la carpeta") : name);
  }
  if (c == capability::kLocalCommand || c == capability::kIsolatedCommand) {
    return fmt::format("Ejecutar {}", p.query.empty() ? name : first_characters(p.query, 60));
  }
  if (c == capability::kDependencyFetch) return fmt::format("Preparar dependencias {}", first_characters(p.query, 50));
  if (c.starts_with("export_")) return fmt::format("Exportar {}", name);
  // With neither path nor query the target is empty, and the trim removes the space left after the
  // capability.
  const std::string target = p.path.empty() ? last_component(p.query) : name;
  return std::string(common::trim_unicode_whitespace(fmt::format("{} {}", spaced(c), target)));
}

records::PlanOperationStatus summary_status(const records::OperationStatusText& status) {
  using records::OperationStatus;
  using records::PlanOperationStatus;
  if (status == OperationStatus::COMPLETED) return PlanOperationStatus::completed;
  if (status == OperationStatus::PENDING) return PlanOperationStatus::waiting;
  if (status.is_any_of(OperationStatus::FAILED, OperationStatus::DENIED, OperationStatus::BLOCKED,
                       OperationStatus::EXPIRED, OperationStatus::CANCELLED)) {
    return PlanOperationStatus::failed;
  }
  return PlanOperationStatus::running;
}

// Every operation id a stage of the mission names, in stage order.
std::vector<std::string> mission_operation_ids(const agent::Mission& mission) {
  // Stages that have no operation yet add nothing, and earlier attempts are not listed.
  std::vector<std::string> ids;
  for (const auto& step : mission.steps) {
    if (step.operation.has_value()) ids.push_back(*step.operation);
  }
  return ids;
}

}  // namespace

json blocked_step(std::string_view error) { return json{{"error", error}, {"status", "BLOCKED"}}; }

nlohmann::json operation_summary_lines(const agent::Operation& operation) {
  std::string text = summary_line(operation);
  // The finished line is tested because a query, a title or a file name may carry a secret; the
  // fallback keeps just the capability, for example "export csv" for export_csv.
  if (private_storage::contains_secret_like_text_extended(text)) text = spaced(operation.proposal.capability);
  return json{{"status", records::enum_name(summary_status(operation.status))}, {"text", std::move(text)}};
}

nlohmann::json source_excerpt_receipt(const nlohmann::json& result) {
  json receipt = result;
  const json* text = find_member(result, "text");
  if (text == nullptr || !text->is_string()) return receipt;
  const auto& whole = text->get_ref<const std::string&>();
  // Bytes are counted for text that is not UTF-8, the same unit first_characters cuts by, so both
  // numbers agree.
  const std::size_t available = common::is_valid_utf8(whole) ? common::scalar_count(whole) : whole.size();
  // A text of 9,500 characters gives provided_end 8,000 and the excerpt note; one of exactly 8,000
  // gives provided_end 8,000 and FULL_RETRIEVED_TEXT.
  const std::size_t provided = std::min(available, kReceiptCharacters);
  receipt["text"] = first_characters(whole, kReceiptCharacters);
  receipt["available_characters"] = available;
  receipt["provided_start"] = 0;
  receipt["provided_end"] = provided;
  receipt["model_coverage"] =
      available <= kReceiptCharacters ? "FULL_RETRIEVED_TEXT" : "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES";
  return receipt;
}

nlohmann::json inspect_project_receipt(const nlohmann::json& result) {
  // The replace handler matters: by default dump throws on bytes that are not UTF-8. The digest
  // below covers this whole text, not the 10,000-character excerpt.
  const std::string text = result.dump(-1, ' ', false, json::error_handler_t::replace);
  return json{{"coverage", "BOUNDED_NATIVE_RECEIPT_EXCERPT"},
              {"next_action",
               "Read only the relevant files by their actual observed paths; the full receipt remains in the journal"},
              {"result_excerpt", std::string(common::first_scalars(text, kProjectExcerptCharacters))},
              {"result_sha256", common::sha256_hex(text)}};
}

nlohmann::json operation_result_record(const nlohmann::json& operation) {
  const json* proposal = find_member(operation, "proposal");
  const json* capability = proposal == nullptr ? nullptr : find_member(*proposal, "capability");
  const json* result = find_member(operation, "result");
  const json null_value;
  // A missing result is shown as JSON null, so the excerpt reads "null"; null_value has to outlive
  // this reference.
  const json& recorded = result != nullptr ? *result : null_value;
  // Only a page read's result is reshaped; any other is serialised where it is, never copied.
  std::optional<json> receipt;
  if (capability != nullptr && *capability == capability::kWebRead) receipt = source_excerpt_receipt(recorded);
  const json& shown = receipt ? *receipt : recorded;
  // Text that is not UTF-8 cannot reach the model; it is shown with replacement characters.
  const std::string serialised = shown.dump(-1, ' ', false, json::error_handler_t::replace);
  // Testing for 6,001 characters makes exactly 6,000 still whole. For a web read the digest below
  // is that of the receipt, with its text already cut, not of the recorded result.
  const bool whole = !common::has_at_least_scalars(serialised, kResultExcerptCharacters + 1);
  const json* id = find_member(operation, "id");
  const json* status = find_member(operation, "status");
  return json{{"capability", capability != nullptr ? *capability : json(nullptr)},
              {"coverage", whole ? "FULL_SERIALIZED_RESULT" : "BOUNDED_EXCERPT"},
              {"operation_id", id != nullptr ? *id : json(nullptr)},
              {"result_excerpt", std::string(common::first_scalars(serialised, kResultExcerptCharacters))},
              {"result_sha256", common::sha256_hex(serialised)},
              {"status", status != nullptr ? *status : json(nullptr)}};
}

bool operation_belongs_to_mission(const agent::Mission& mission, const nlohmann::json& operation) {
  const json* id = find_member(operation, "id");
  if (id == nullptr || !id->is_string()) return false;
  const auto& text = id->get_ref<const std::string&>();
  for (const auto& step : mission.steps) {
    if (step.operation == text) return true;
  }
  // An id listed among a stage's attempts belongs too, even when the stage now names another
  // operation.
  for (const auto& [stage, attempts] : mission.attempts) {
    for (const auto& attempt : attempts) {
      if (attempt == text) return true;
    }
  }
  return false;
}

nlohmann::json operation_list_from_result(flow_control::AgentRuntime& runtime, std::string_view conversation,
                                          const agent::Mission& mission) {
  json records = json::array();
  const auto snapshot = flow_control::agent_snapshot_value(runtime, conversation);
  // A snapshot that cannot be read gives the same empty list as a mission without operations, so
  // callers cannot tell the two apart.
  if (!snapshot) return records;
  const json* operations = find_member(*snapshot, "operations");
  if (operations == nullptr || !operations->is_array()) return records;
  for (const auto& operation : *operations) {
    // Counts the records kept, not the operations seen: the first 16 that belong to the mission,
    // in snapshot order, and later ones are left out.
    if (records.size() == kMissionResultRecords) break;
    if (operation_belongs_to_mission(mission, operation)) records.push_back(operation_result_record(operation));
  }
  return records;
}

std::expected<void, std::string> native_operations_check(flow_control::AgentRuntime& runtime,
                                                         std::string_view conversation,
                                                         const std::optional<std::string>& objective_id,
                                                         const agent::Mission& mission,
                                                         std::vector<agent::Operation>& observations) {
  const json snapshot = KAVRO_TRY(flow_control::agent_snapshot_value(runtime, conversation));
  const json* operations = find_member(snapshot, "operations");
  if (operations == nullptr || !operations->is_array()) {
    return std::unexpected(std::string("Operaciones nativas ausentes"));
  }
  const auto ids = mission_operation_ids(mission);
  // The first pass only looks: each id must be present before the second pass records anything, so
  // a missing operation leaves the observations and the adaptive mission untouched.
  for (const auto& wanted : ids) {
    bool found = false;
    for (const auto& operation : *operations) {
      const json* id = find_member(operation, "id");
      if (id != nullptr && *id == wanted) {
        found = true;
        break;
      }
    }
    if (!found) return std::unexpected(std::string("Operación de misión ausente"));
  }
  for (const auto& entry : *operations) {
    const json* id = find_member(entry, "id");
    if (id == nullptr || !id->is_string()) continue;
    bool named = false;
    for (const auto& wanted : ids) named = named || *id == wanted;
    if (!named) continue;
    // An error from here on keeps what earlier entries already recorded and appended.
    auto operation = agent::operation_from_json_value(entry);
    if (!operation) return std::unexpected(std::string("Registro nativo inválido"));
    // Recorded even when the turn already holds the operation; the duplicate test below concerns
    // the observations only.
    if (objective_id.has_value()) {
      KAVRO_TRY(flow_control::adaptive_mission_record_observation(runtime, conversation, *objective_id, operation->id));
    }
    bool held = false;
    // Running this check again in the same turn would otherwise append the operation twice; the
    // copy already held stays as it is.
    for (const auto& observed : observations) held = held || observed.id == operation->id;
    if (!held) observations.push_back(std::move(*operation));
  }
  return {};
}

}  // namespace kavro::vertex
