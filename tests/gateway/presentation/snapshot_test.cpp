// The snapshot's view of a workspace and its eligibility preview.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../state/state_fixture.hpp"
#include "gateway/presentation/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

// The snapshot as the command answers it.
std::expected<json, GatewayFailure> snapshot_json(SharedGatewayState& state, std::string_view workspace,
                                                  const std::optional<Request>& request) {
  // A refusal passes through with its failure unchanged. value() makes a snapshot that cannot be
  // turned into JSON end the test, so it is never taken for a refusal.
  auto snapshot = gateway_snapshot(state, workspace, request);
  if (!snapshot) return std::unexpected(snapshot.error());
  return records::to_json_value(*snapshot).value();
}

class Snapshot : public ::testing::Test {
 protected:
  kavro::testing::TempDir dir;
  // Built from dir's path, so dir must stay declared above: members are constructed in declaration
  // order and destroyed in reverse.
  SharedGatewayState state{testing::loaded_state(dir.path())};
};

TEST_F(Snapshot, WithoutPolicyThePreviewIsEmptyAndTheDefaultPolicyShows) {
  auto snap = snapshot_json(state, "w1", std::nullopt);
  ASSERT_TRUE(snap.has_value()) << snap.error().text();
  EXPECT_EQ((*snap)["policy_state"], "UNCONFIGURED");
  EXPECT_EQ((*snap)["policy"]["allowed_providers"], json({"ollama"}));
  EXPECT_EQ((*snap)["policy_version"], "desktop-gateway-r4.2");
  EXPECT_EQ((*snap)["catalog_version"], "r4-2026-10-19.1");
  const json& e = (*snap)["eligibility"];
  EXPECT_EQ(e["requested_capability"], "CONVERSATION");
  EXPECT_EQ(e["response_type"], "SIMPLE_ANSWER");
  EXPECT_EQ(e["routing_mode"], "automatic");
  EXPECT_EQ(e["snapshot_time_ms"], testing::kPinnedMs);
  // Null although a default policy is shown above: the preview reports the version of a stored
  // policy only.
  EXPECT_TRUE(e["policy_version"].is_null());
  EXPECT_TRUE(e["decision"].is_null());
  EXPECT_TRUE(e["selection_error"].is_null());
  EXPECT_EQ(e["inference_authorized"], false);
  EXPECT_EQ(e["models"].size(), state.lock()->models.size());
  // Nothing is written.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gateway-r4.json"));
}

TEST_F(Snapshot, PreviewNamesTheBlockingGatesOrTheRoute) {
  Policy policy = default_local_policy("w1");
  policy.version = 2;
  policy.privacy = Privacy::PUBLIC;
  policy.allowed_providers = {Provider::groq};
  policy.allowed_regions = {"PROVIDER_MANAGED"};
  // Opens the local default to a remote provider: PUBLIC data, the region that provider's models
  // use, and a budget of 1 USD in millionths. What still blocks a route is the missing connection.
  policy.budget_micro_usd = 1'000'000;
  state.lock()->persisted.policies["w1"] = policy;
  auto snap = snapshot_json(state, "w1", std::nullopt);
  ASSERT_TRUE(snap.has_value());
  const std::string error = (*snap)["eligibility"]["selection_error"];
  // rfind from position 0 can match only at the start, so this checks the prefix; the blocking
  // codes follow it.
  EXPECT_EQ(error.rfind("MODEL_ELIGIBILITY_REJECTED", 0), 0u) << error;
  EXPECT_NE(error.find("PROVIDER_NOT_AUTHENTICATED"), std::string::npos);

  // One listed model is enough: the provider now counts as connected and this model as available,
  // so the same policy yields a decision.
  state.lock()->connections[Provider::groq] = {"openai/gpt-oss-20b"};
  snap = snapshot_json(state, "w1", std::nullopt);
  EXPECT_EQ((*snap)["eligibility"]["decision"]["model"], "openai/gpt-oss-20b");
  EXPECT_EQ((*snap)["eligibility"]["policy_version"], 2);
  EXPECT_EQ((*snap)["policy_state"], "NATIVE_APPROVED");
  EXPECT_EQ((*snap)["providers"][2]["connection_status"], "CONNECTED");

  // A request with a file is measured as 8 KiB.
  Request with_file = synthetic_preview_request("w1");
  // Only a name is given and this test creates no such file, so the size reported is an assumed
  // one: 8 × 1,024 = 8,192.
  with_file.file = "a.txt";
  snap = snapshot_json(state, "w1", with_file);
  EXPECT_EQ((*snap)["eligibility"]["input_bytes"], 8192);
  EXPECT_EQ((*snap)["eligibility"]["attachment_estimate_only"], true);
}

// An empty workspace is accepted while one with a blank is denied. A message may hold 16,000
// characters; the 16,001st gets the same code as a request of another workspace.
TEST_F(Snapshot, Refusals) {
  EXPECT_EQ(snapshot_json(state, "a b", std::nullopt).error().text(), "WORKSPACE_ID_DENIED");
  EXPECT_TRUE(snapshot_json(state, "", std::nullopt).has_value());
  EXPECT_EQ(snapshot_json(state, "w1", synthetic_preview_request("w2")).error().text(),
            "ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED");
  Request long_message = synthetic_preview_request("w1");
  long_message.message = std::string(16'000, 'a');
  EXPECT_TRUE(snapshot_json(state, "w1", long_message).has_value());
  long_message.message += "a";
  EXPECT_EQ(snapshot_json(state, "w1", long_message).error().text(), "ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED");
  // Kept last because the flag stays set on the shared state, and it refuses even the plain call
  // for "w1" that succeeds in the other tests.
  state.lock()->stored_file_invalid = true;
  EXPECT_EQ(snapshot_json(state, "w1", std::nullopt).error().text(), "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");
}

}  // namespace
}  // namespace kavro::gateway
