// The decision records as the interface receives them: every key present, absent values as
// null, keys in byte order, full-range integers and the gates' texts unchanged.
#include "gateway/governance/decision_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::gateway {
namespace {

// Builds decision records by hand, passes each through its write function and compares the dumped
// JSON as one exact string. That single comparison fixes the key names, their sorted order, the
// null for an absent value and the number format together, so a renamed, added or dropped key
// fails here. The records are written and not read back.
TEST(DecisionRecords, ProviderUsageWithNothingKnownIsFourNulls) {
  EXPECT_EQ(provider_usage_write_json({}).dump(),
            R"({"cache_tokens":null,"http_status":null,"input_tokens":null,"output_tokens":null})");
  // The four values are HTTP status, input, output and cache tokens, in that order. The cache
  // count of 0 must come out as 0 and not as null, because zero is a known value.
  EXPECT_EQ(provider_usage_write_json({200, 1200, 64, 0}).dump(),
            R"({"cache_tokens":0,"http_status":200,"input_tokens":1200,"output_tokens":64})");
}

TEST(DecisionRecords, PolicyDecisionWithoutEstimateKeepsTheKey) {
  // Fields not set here show their defaults in the expected text: output_max_tokens is 512,
  // privacy_class is PRIVATE and the approval flags are false.
  PolicyDecision decision;
  decision.workspace = "";
  decision.policy_version = 1;
  decision.provider = Provider::qwen;
  decision.model_id = "qwen3.8-max";
  decision.model_region = "SG";
  decision.budget_configured = 5'000'000;
  decision.budget_remaining = 4'000'000;
  decision.input_bytes = 300;
  decision.gates.push_back({Gate::PRICE, Status::UNKNOWN, Code::PRICING_SNAPSHOT_EXPIRED,
                            "Tarifa conservadora USD vigente / documented price",
                            "Si falta o caduca, verificar fuente oficial y metadatos; nunca asumir tarifa cero.",
                            "versioned price registry and quote predicate", 1});
  EXPECT_EQ(policy_decision_write_json(decision).dump(),
            R"({"budget_configured":5000000,"budget_remaining":4000000,"estimated_max_cost_micro_usd":null,)"
            R"("gates":[{"evidence_source":"versioned price registry and quote predicate","gate":"PRICE",)"
            R"("policy_version":1,"reason_code":"PRICING_SNAPSHOT_EXPIRED",)"
            R"("reason_description":"Tarifa conservadora USD vigente / documented price",)"
            R"("remediation_action":"Si falta o caduca, verificar fuente oficial y metadatos; nunca asumir tarifa cero.",)"
            R"("status":"UNKNOWN"}],"inference_authorized":false,"input_bytes":300,"model_id":"qwen3.8-max",)"
            R"("model_region":"SG","output_max_tokens":512,"policy_approved":false,"policy_eligible":false,)"
            R"("policy_version":1,"privacy_class":"PRIVATE","provider":"qwen","workspace":""})");
  // Once an estimate is set, the key that held null holds the plain number.
  decision.estimated_max_cost_micro_usd = 41;
  EXPECT_EQ(policy_decision_write_json(decision)["estimated_max_cost_micro_usd"], 41);
}

TEST(DecisionRecords, RouteDecisionWritesFullRangeIntegers) {
  // The reservation is 2^64 - 1, which neither a signed 64-bit integer nor a double holds exactly,
  // and the score is negative, so the writer has to keep unsigned and signed integers apart.
  const RouteDecision decision{Provider::groq, "openai/gpt-oss-20b", Task::HIGH_RISK, 3, "r4-2026-10-19.1",
                               std::string(64, 'f'), 18446744073709551615ull, -120, "lowest cost"};
  EXPECT_EQ(route_decision_write_json(decision).dump(),
            R"({"catalog_version":"r4-2026-10-19.1","model":"openai/gpt-oss-20b","policy_hash":")" +
                std::string(64, 'f') +
                R"(","policy_version":3,"provider":"groq","reason":"lowest cost",)"
                R"("reservation_micro_usd":18446744073709551615,"score":-120,"task":"HIGH_RISK"})");
}

}  // namespace
}  // namespace kavro::gateway
