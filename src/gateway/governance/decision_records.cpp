#include "gateway/governance/decision_records.hpp"

#include <nlohmann/json.hpp>

namespace kavro::gateway {
namespace {

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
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

nlohmann::json route_decision_write_json(const RouteDecision& decision) {
  nlohmann::json object = nlohmann::json::object();
  object["provider"] = provider_name(decision.provider);
  object["model"] = decision.model;
  object["task"] = task_name(decision.task);
  object["policy_version"] = decision.policy_version;
  object["catalog_version"] = decision.catalog_version;
  object["policy_hash"] = decision.policy_hash;
  object["reservation_micro_usd"] = decision.reservation_micro_usd;
  object["score"] = decision.score;
  object["reason"] = decision.reason;
  return object;
}

nlohmann::json provider_usage_write_json(const ProviderUsage& usage) {
  nlohmann::json object = nlohmann::json::object();
  object["http_status"] = or_null(usage.http_status);
  object["input_tokens"] = or_null(usage.input_tokens);
  object["output_tokens"] = or_null(usage.output_tokens);
  object["cache_tokens"] = or_null(usage.cache_tokens);
  return object;
}

}  // namespace kavro::gateway
