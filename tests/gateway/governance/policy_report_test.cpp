// The native governance report: the seven records, completed from the compiled-in contract
// recovery document.
#include "gateway/governance/policy_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gateway/governance/contract_recovery_text.hpp"

namespace kavro::gateway {
namespace {

// Compares the report with the recovery document it draws on. Seven records come out in a fixed
// order, and a record that names a contract takes its source commit and digest from the matching
// document entry, while the others keep a built-in source_sha. The first test derives its expected
// values from the compiled-in document, so they follow it when it changes. The second feeds small
// documents of its own to pin the name matching and the behaviour on missing data.
TEST(PolicyReport, RecordsWithAContractGetItsProvenanceAndTheOthersKeepTheDefault) {
  const auto document = nlohmann::json::parse(contract_recovery_text());
  ASSERT_EQ(document["contracts"].size(), 12u);
  // Looks a contract up by its exact file name and gives a JSON null when there is none, the same
  // marker the table below uses for a record without a contract.
  const auto contract = [&](std::string_view name) {
    for (const auto& entry : document["contracts"]) {
      if (entry["name"] == name) return entry;
    }
    return nlohmann::json();
  };
  const auto sandbox = contract("KAVRO_EXECUTION_ENVIRONMENT_SANDBOX_STANDARD_V1.md");
  const auto routing = contract("KAVRO_MODEL_PROVIDER_ROUTING_STANDARD_V1.md");
  const auto suite = contract("KAVRO_PRODUCT_CONTRACT_SUITE_V1.md");

  const auto report = gateway_policy_report();
  ASSERT_EQ(report.size(), 7u);
  const std::vector<std::string> ids = {"desktop.workspace.read", "gateway.inference",  "core.mission.entry",
                                        "core.capability.broker", "core.model.binding", "core.execution.trace",
                                        "execution.tools"};
  // Parallel to ids, by position. One contract can serve several records: the sandbox one covers
  // the first and last, the routing one the second and fifth. A null marks a record that keeps the
  // default.
  const std::vector<nlohmann::json> provenance = {sandbox, routing, nullptr, suite, routing, nullptr, sandbox};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(ids[i]);
    const auto& record = report[i];
    EXPECT_EQ(record["capability_id"], ids[i]);
    // Without a contract the two contract keys must be missing altogether, not present with null.
    if (provenance[i].is_null()) {
      EXPECT_EQ(record["source_sha"], "e47d6748f9652c3e87b265f48e23316a8463eeac");
      EXPECT_FALSE(record.contains("contract_sha256"));
      EXPECT_FALSE(record.contains("contract_evidence"));
    } else {
      EXPECT_EQ(record["source_sha"], provenance[i]["source_commit"]);
      EXPECT_EQ(record["contract_sha256"], provenance[i]["canonical_sha256"]);
      EXPECT_EQ(record["contract_evidence"], "desktop/evidence/CONTRACT-RECOVERY.json");
    }
    // From the third record on, the report offers no operations, adapter or evidence, so these
    // capabilities are listed without being claimed as usable.
    if (i >= 2) {
      EXPECT_EQ(record["allowed_operations"], nlohmann::json::array());
      EXPECT_TRUE(record["backend_adapter"].is_null());
      EXPECT_TRUE(record["evidence_reference"].is_null());
    }
  }
  // The whole text of one record is compared, with the digest and commit taken from the document,
  // so a new or renamed key is noticed.
  EXPECT_EQ(report[1].dump(),
            R"({"allowed_operations":["pure inference"],"available_environment":"LOCAL_NATIVE",)"
            R"("backend_adapter":"gateway","capability_id":"gateway.inference",)"
            R"("certification_status":"UNTRUSTED_LOCAL_CANDIDATE","contract_evidence":)"
            R"("desktop/evidence/CONTRACT-RECOVERY.json","contract_sha256":")" +
                routing["canonical_sha256"].get<std::string>() +
                R"(","evidence_reference":"gateway workspace trace","last_observed_result":"Inspect live trace",)"
                R"("owner":"KAVRO","required_permissions":["native connection consent","workspace native policy",)"
                R"("budget reserve"],"risk_class":"EXTERNAL_DATA_EGRESS","runtime_status":"IMPLEMENTED_LOCAL",)"
                R"("source_contract":"KAVRO_MODEL_PROVIDER_ROUTING_STANDARD_V1","source_sha":")" +
                routing["source_commit"].get<std::string>() + R"("})");
}

TEST(PolicyReport, NamesMatchExactlyOnceEveryTrailingSuffixIsGone) {
  // The lower-case name does not match. The one ending in .md.md matches after both suffixes are
  // removed and wins over the bare name because it comes first, hence "twice". The routing entry
  // has neither commit nor digest.
  const auto report = gateway_policy_report_from(R"({"contracts":[
      {"name":"kavro_product_contract_suite_v1.md","source_commit":"lower"},
      {"name":"KAVRO_PRODUCT_CONTRACT_SUITE_V1.md.md","source_commit":"twice"},
      {"name":"KAVRO_PRODUCT_CONTRACT_SUITE_V1","source_commit":"later"},
      {"name":"KAVRO_MODEL_PROVIDER_ROUTING_STANDARD_V1.md"}]})");
  EXPECT_EQ(report[3]["source_sha"], "twice");
  // Once an entry matches, a value it lacks is written as null and does not fall back to the
  // default, so the key is still there.
  EXPECT_TRUE(report[3]["contract_sha256"].is_null());
  EXPECT_TRUE(report[1]["source_sha"].is_null());
  EXPECT_TRUE(report[1].contains("contract_sha256"));
  // The sandbox contract is not in this list, so the first record keeps the default. Text that is
  // not JSON has the same effect and raises no error.
  EXPECT_EQ(report[0]["source_sha"], "e47d6748f9652c3e87b265f48e23316a8463eeac");
  EXPECT_EQ(gateway_policy_report_from("not json")[3]["source_sha"], "e47d6748f9652c3e87b265f48e23316a8463eeac");
}

}  // namespace
}  // namespace kavro::gateway
