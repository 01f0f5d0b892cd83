/*
 * Builds the capability records from a constant table, then completes them from a JSON document.
 * Each record starts with the default revision, and a second pass looks up its source contract
 * among the names in the document's "contracts" array, replacing that revision and adding two keys
 * on a match. A document that cannot be read, is not an object or has no such array leaves the
 * records as first built, so callers always get the full list and no error. The records are made
 * anew for each call; the table is what stays.
 */
#include "gateway/governance/policy_report.hpp"

#include <array>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "gateway/governance/contract_recovery_text.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::gateway {
namespace {

// Holds views and initializer lists, which own nothing. The array behind an initializer list lives
// as long as the object it was written into, so entries belong in the static table; a Capability
// built inside a function and returned from it would be left with dangling lists.
struct Capability {
  std::string_view id;
  std::string_view owner;
  std::string_view source_contract;
  std::string_view certification_status;
  std::string_view runtime_status;
  std::string_view available_environment;
  std::initializer_list<std::string_view> required_permissions;
  std::string_view risk_class;
  std::initializer_list<std::string_view> allowed_operations;
  std::string_view backend_adapter;  // empty: none
  std::string_view last_observed_result;
  std::string_view evidence_reference;  // empty: none
};

constexpr std::string_view kSandboxStandard = "KAVRO_EXECUTION_ENVIRONMENT_SANDBOX_STANDARD_V1";
constexpr std::string_view kRoutingStandard = "KAVRO_MODEL_PROVIDER_ROUTING_STANDARD_V1";
// Shared by the entries whose runtime status is the one below.
constexpr std::string_view kNotRevalidated = "HISTORICAL_FOUNDATION_REPORTED_NOT_REVALIDATED";
constexpr std::string_view kNotConnected = "AVAILABLE_NOT_CONNECTED";

const std::array<Capability, 7>& capabilities() {
  // The size is written out, so it must follow the entries: one entry too many does not compile,
  // while one too few leaves a blank record at the end of the report.
  static const std::array<Capability, 7> list{{
      {"desktop.workspace.read", "KAVRO", kSandboxStandard, "LOCAL_TESTS_ONLY", "READ_ONLY", "LOCAL_NATIVE",
       {"allow-workspace-read"}, "READ_ONLY", {"read"}, "local", "R1_NATIVE_ACCEPTANCE_RETAINED",
       "desktop/evidence/runtime/acceptance.json"},
      {"gateway.inference", "KAVRO", kRoutingStandard, "UNTRUSTED_LOCAL_CANDIDATE", "IMPLEMENTED_LOCAL",
       "LOCAL_NATIVE", {"native connection consent", "workspace native policy", "budget reserve"},
       "EXTERNAL_DATA_EGRESS", {"pure inference"}, "gateway", "Inspect live trace", "gateway workspace trace"},
      {"core.mission.entry", "KAVRO Core", "mission-contract.v0.schema.json", kNotRevalidated, kNotConnected, "UNKNOWN",
       {"Core endpoint and governed grant"}, "UNKNOWN", {}, "", "NO_AUTHORIZED_ENDPOINT", ""},
      {"core.capability.broker", "KAVRO Core", "KAVRO_PRODUCT_CONTRACT_SUITE_V1", kNotRevalidated, kNotConnected,
       "UNKNOWN", {"Core grant"}, "UNKNOWN", {}, "", "NOT_CONNECTED", ""},
      {"core.model.binding", "KAVRO Core", kRoutingStandard, kNotRevalidated, kNotConnected, "UNKNOWN",
       {"Core endpoint"}, "UNKNOWN", {}, "", "NOT_CONNECTED", ""},
      {"core.execution.trace", "KAVRO Core", "evidence-record.v0.schema.json", kNotRevalidated, kNotConnected,
       "UNKNOWN", {"verified Core trace"}, "UNKNOWN", {}, "", "NOT_CONNECTED", ""},
      {"execution.tools", "KAVRO", kSandboxStandard, "NOT_CERTIFIED", "BLOCKED", "NONE",
       {"separate governed executor"}, "WRITE", {}, "", "NO_DISPATCH", ""},
  }};
  return list;
}

// An empty text in the table means there is no such thing, and the key is still written, with
// null, so each record has it.
nlohmann::json text_or_null(std::string_view text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

nlohmann::json record_of(const Capability& capability) {
  nlohmann::json record = nlohmann::json::object();
  record["capability_id"] = capability.id;
  record["owner"] = capability.owner;
  record["source_contract"] = capability.source_contract;
  // The fallback value, replaced later if the recovery document knows the contract.
  record["source_sha"] = kDefaultSourceSha;
  record["certification_status"] = capability.certification_status;
  record["runtime_status"] = capability.runtime_status;
  record["available_environment"] = capability.available_environment;
  record["required_permissions"] = capability.required_permissions;
  record["risk_class"] = capability.risk_class;
  // Set to an empty array before the loop, so a capability without operations shows [] and not a
  // missing key.
  record["allowed_operations"] = nlohmann::json::array();
  for (const auto operation : capability.allowed_operations) record["allowed_operations"].push_back(operation);
  record["backend_adapter"] = text_or_null(capability.backend_adapter);
  record["last_observed_result"] = capability.last_observed_result;
  record["evidence_reference"] = text_or_null(capability.evidence_reference);
  return record;
}

// An entry's name without every trailing ".md".
std::string contract_name(const nlohmann::json& entry) {
  std::string name;
  // A missing name, or one that is not a string, leaves the name empty. That matches no record,
  // since every source contract in the table has text. A name such as
  // "evidence-record.v0.schema.json" has no ".md" to lose and is compared as it stands.
  if (const auto found = entry.find("name"); found != entry.end() && found->is_string()) name = *found;
  while (name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

// A matched entry that lacks the key gives null, so the record does not keep the default revision
// beside the provenance of a real match.
nlohmann::json copy_or_null(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found == entry.end() ? nlohmann::json(nullptr) : *found;
}

}  // namespace

nlohmann::json gateway_policy_report() { return gateway_policy_report_from(contract_recovery_text()); }

nlohmann::json gateway_policy_report_from(std::string_view recovery_document) {
  nlohmann::json records = nlohmann::json::array();
  for (const auto& capability : capabilities()) records.push_back(record_of(capability));

  // Text that does not parse comes back as a discarded value, which is not an object either, so
  // the next test covers both cases.
  const auto document = records::read_json_text_or_discarded(recovery_document);
  if (!document.is_object()) return records;
  const auto contracts = document.find("contracts");
  if (contracts == document.end() || !contracts->is_array()) return records;
  for (auto& record : records) {
    // record_of always writes this key as a string; get_ref would throw on another type.
    const std::string& source = record["source_contract"].get_ref<const std::string&>();
    for (const auto& entry : *contracts) {
      if (!entry.is_object() || contract_name(entry) != source) continue;
      record["source_sha"] = copy_or_null(entry, "source_commit");
      record["contract_sha256"] = copy_or_null(entry, "canonical_sha256");
      record["contract_evidence"] = kContractEvidence;
      // The first entry with the name wins. The search runs anew for each record, so two records
      // on the same contract, such as desktop.workspace.read and execution.tools, both take that
      // entry's provenance.
      break;
    }
  }
  return records;
}

}  // namespace kavro::gateway
