#pragma once
// The gateway's decisions on their way from route selection to the interface and the
// dispatch worker: one gate's outcome, the gate report of a candidate model, the chosen route
// and what a provider call consumed. Values only: written as JSON objects (keys in byte
// order), never stored, never read back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/enums.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

struct GateResult {
  Gate gate = Gate::WORKSPACE_POLICY;
  Status status = Status::UNKNOWN;
  Code reason_code = Code::ALLOWED;
  // The gate's fixed texts, constants of the program.
  std::string_view reason_description;  // bilingual label (Spanish / English)
  std::string_view remediation_action;
  std::string_view evidence_source;
  std::uint64_t policy_version = 0;
};

struct PolicyDecision {
  std::string workspace;  // empty when the default local policy stood in
  std::uint64_t policy_version = 0;
  bool policy_approved = false;  // a stored workspace policy was evaluated
  Provider provider = Provider::ollama;
  std::string model_id;
  std::string model_region;
  Privacy privacy_class = Privacy::PRIVATE;
  std::uint64_t budget_configured = 0;
  std::uint64_t budget_remaining = 0;
  std::optional<std::uint64_t> estimated_max_cost_micro_usd;  // none: no estimate could be made
  std::uint64_t input_bytes = 0;
  std::uint64_t output_max_tokens = 512;
  bool policy_eligible = false;
  bool inference_authorized = false;  // a gate report never authorises an inference
  std::vector<GateResult> gates;      // one per gate, in gate order
};

struct RouteDecision {
  Provider provider = Provider::ollama;
  std::string model;
  Task task = Task::CONVERSATION;
  std::uint64_t policy_version = 0;
  std::string catalog_version;
  std::string policy_hash;  // SHA-256 of the policy's canonical form, lower-case hex
  std::uint64_t reservation_micro_usd = 0;
  std::int64_t score = 0;
  std::string reason;
};

const records::RecordTable& record_table(std::type_identity<RouteDecision>);

struct ProviderUsage {
  std::optional<std::uint16_t> http_status;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_tokens;
};
const records::RecordTable& record_table(std::type_identity<ProviderUsage>);

// Each record as a JSON object with every key; an absent value as null.
nlohmann::json gate_result_write_json(const GateResult& result);
nlohmann::json policy_decision_write_json(const PolicyDecision& decision);
nlohmann::json route_decision_write_json(const RouteDecision& decision);
nlohmann::json provider_usage_write_json(const ProviderUsage& usage);

}  // namespace kavro::gateway
