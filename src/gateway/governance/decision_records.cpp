/*
 * Turns the gateway's decision values into JSON objects by two routes. A policy decision is
 * assembled key by key here, calling the gate writer for each of its gates. A route decision and a
 * provider usage instead go through a record table, which pairs each member with its key, and the
 * generic record writer. Enumerations leave as their texts.
 */
#include "gateway/governance/decision_records.hpp"

#include <nlohmann/json.hpp>

#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  // Both branches are spelled as json because the conditional operator needs one common type. An
  // estimate of 0 is written as 0 and a missing one as null, so a reader can tell a zero cost from
  // an unknown one.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json gate_result_write_json(const GateResult& result) {
  nlohmann::json object = nlohmann::json::object();
  object["gate"] = gate_name(result.gate);
  object["status"] = check_status_name(result.status);
  object["reason_code"] = reason_code_name(result.reason_code);
  object["reason_description"] = result.reason_description;
  object["remediation_action"] = result.remediation_action;
  object["evidence_source"] = result.evidence_source;
  object["policy_version"] = result.policy_version;
  return object;
}

nlohmann::json policy_decision_write_json(const PolicyDecision& decision) {
  nlohmann::json gates = nlohmann::json::array();
  // The array keeps the order of decision.gates. Because it starts as an array, a decision without
  // gates writes an empty array and not null.
  for (const auto& gate : decision.gates) gates.push_back(gate_result_write_json(gate));
  nlohmann::json object = nlohmann::json::object();
  object["workspace"] = decision.workspace;
  object["policy_version"] = decision.policy_version;
  object["policy_approved"] = decision.policy_approved;
  object["provider"] = provider_name(decision.provider);
  object["model_id"] = decision.model_id;
  object["model_region"] = decision.model_region;
  object["privacy_class"] = privacy_name(decision.privacy_class);
  object["budget_configured"] = decision.budget_configured;
  object["budget_remaining"] = decision.budget_remaining;
  object["estimated_max_cost_micro_usd"] = or_null(decision.estimated_max_cost_micro_usd);
  object["input_bytes"] = decision.input_bytes;
  object["output_max_tokens"] = decision.output_max_tokens;
  object["policy_eligible"] = decision.policy_eligible;
  object["inference_authorized"] = decision.inference_authorized;
  object["gates"] = std::move(gates);
  return object;
}

const records::RecordTable& record_table(std::type_identity<RouteDecision>) {
  using namespace records;
  // Built on the first call and shared by reference afterwards; C++ runs this initialisation once
  // even when several threads arrive together.
  static const RecordTable table("RouteDecision", refuse_undeclared, {
      required<&RouteDecision::provider>("provider"),
      required<&RouteDecision::model>("model"),
      required<&RouteDecision::task>("task"),
      required<&RouteDecision::policy_version>("policy_version"),
      required<&RouteDecision::catalog_version>("catalog_version"),
      required<&RouteDecision::policy_hash>("policy_hash"),
      required<&RouteDecision::reservation_micro_usd>("reservation_micro_usd"),
      required<&RouteDecision::score>("score"),
      required<&RouteDecision::reason>("reason"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ProviderUsage>) {
  using namespace records;
  // These four rows are optional because a provider may report no figure: an absent count must
  // stay distinct from a count of 0.
  static const RecordTable table("ProviderUsage", refuse_undeclared, {
      optional<&ProviderUsage::http_status>("http_status"),
      optional<&ProviderUsage::input_tokens>("input_tokens"),
      optional<&ProviderUsage::output_tokens>("output_tokens"),
      optional<&ProviderUsage::cache_tokens>("cache_tokens"),
  });
  return table;
}

// Texts, integers and enumerations: turning these into values cannot fail.
nlohmann::json route_decision_write_json(const RouteDecision& decision) {
  // value() relies on the conversion succeeding, so a new field of a type whose conversion can
  // fail would need its failure handled here.
  return records::to_json_value(decision).value();
}

nlohmann::json provider_usage_write_json(const ProviderUsage& usage) { return records::to_json_value(usage).value(); }

}  // namespace kavro::gateway
