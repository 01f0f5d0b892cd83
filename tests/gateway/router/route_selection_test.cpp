// Route selection over the built-in catalogue and local models at a pinned time: the gates
// and their codes, the price estimate, scores with feedback, the order, the diagnosis texts
// and the dispatch-time re-check.
#include "gateway/router/route_selection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "gateway/router/classify.hpp"

namespace kavro::gateway {
namespace {

// 2026-10-20 00:00:00 UTC, while the catalogue's prices hold (they end at 1,792,972,800).
constexpr std::uint64_t kNow = 1'792'454'400;
// In Unix seconds, 518,400 after kNow, which is six days. This second itself still counts as
// priced; the next one does not.
constexpr std::uint64_t kPriceEnd = 1'792'972'800;

// A model with no prices and no currency, which the gates accept for a local provider at an
// estimated cost of 0. The context window is the parameter because it moves the score of coding
// tasks.
Model local_model(std::string id, std::uint64_t context_window) {
  Model model;
  model.provider = Provider::ollama;
  model.model_id = std::move(id);
  model.region = "LOCAL";
  model.context_window = context_window;
  model.input_modalities = {"text"};
  model.metadata_status = records::ModelMetadataStatusText::from_text("LOCAL_SERVER_METADATA");
  return model;
}

// Satisfies each price condition, so a test can break exactly one of them and know which gate
// answered. Prices are micro-USD per million tokens: a price of 1,000,000 costs one micro-USD a
// token.
Model remote_model(std::uint64_t input_price, std::uint64_t output_price) {
  Model model;
  model.provider = Provider::groq;
  model.model_id = "test/remote";
  model.region = "PROVIDER_MANAGED";
  model.context_window = 131'072;
  model.price_valid_until = kPriceEnd;
  // The priced tier is as large as the context window, so the tier blocks only where a test lowers
  // it.
  model.price_max_input_tokens = 131'072;
  model.metadata["currency"] = records::JsonValue(nlohmann::json("USD"));
  model.input_modalities = {"text"};
  model.metadata_status = records::ModelMetadataStatus::OFFICIAL_TEXT_ACCEPTANCE_PROFILE;
  model.price_input_micro_usd_per_million = input_price;
  model.price_output_micro_usd_per_million = output_price;
  return model;
}

// Allows the three regions that these models use, so the region gate blocks only when a test
// narrows the list. The default budget of 1,000,000 is 1 USD, and nothing is reserved from it.
Policy public_policy(std::vector<Provider> providers, std::uint64_t budget = 1'000'000) {
  Policy policy;
  policy.workspace = "ws1";
  // Differs from the version 1 of the default policy, so a result shows which of the two was used.
  policy.version = 3;
  policy.privacy = Privacy::PUBLIC;
  policy.allowed_providers = std::move(providers);
  policy.allowed_regions = {"SG", "PROVIDER_MANAGED", "LOCAL"};
  policy.budget_micro_usd = budget;
  return policy;
}

// Belongs to "ws1" like public_policy, since a request of another workspace is refused before any
// model is looked at. The message matters only through the task its keywords give; manual mode
// also needs manual_model, which the tests set themselves.
Request request_for(std::string message, std::string_view mode = kModeAutomatic) {
  Request request;
  request.workspace = "ws1";
  request.session = "s1";
  request.request_id = "r1";
  request.message = std::move(message);
  request.mode = std::string(mode);
  request.kind = std::string(kKindSimpleAnswer);
  return request;
}

// The catalogue's twelve models and two local ones, with the connected providers listing
// every model of theirs.
class RouteSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    auto catalogue = load_builtin_catalog_models();
    // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
    // catalogue.
    ASSERT_TRUE(catalogue) << catalogue.error();
    models_ = std::move(*catalogue);
    // Added after the catalogue, the larger window first. Refusals list models in this order,
    // while a tie in a selection goes to the smaller id, so the two local models show the two
    // orders apart.
    models_.push_back(local_model("qwen2.5:7b", 32'768));
    models_.push_back(local_model("llama3.2:3b", 4'096));
  }

  // Builds the candidates anew from models_ and runs the selection once. A model counts as listed
  // exactly when its provider is in connected, which is why PROVIDER_NOT_AUTHENTICATED and
  // MODEL_NOT_AVAILABLE_FOR_ACCOUNT appear together in the refusals. Evaluations are taken from
  // evaluations_, so a test sets that member before calling.
  std::expected<RouteDecision, GatewayFailure> select(const Policy& policy, const Request& request,
                                                   std::vector<Provider> connected, std::uint64_t input_bytes = 1'000,
                                                   std::vector<std::string> excluded = {}, std::uint64_t now = kNow) {
    // Cleared first because a test may call more than once; old entries would offer each model
    // twice.
    candidates_.clear();
    for (const auto& model : models_) {
      const bool listed = std::find(connected.begin(), connected.end(), model.provider) != connected.end();
      // Holds a pointer into models_, valid only until that vector changes size. Refilling on each
      // call keeps the pointers current.
      candidates_.push_back({&model, listed});
    }
    RouteSelectionInputs inputs;
    inputs.candidates = candidates_;
    inputs.connected = connected;
    inputs.policy = &policy;
    inputs.request = &request;
    inputs.input_bytes = input_bytes;
    inputs.evaluations = evaluations_;
    inputs.now = now;
    inputs.excluded = excluded;
    return select_route(inputs);
  }

  std::vector<Model> models_;
  std::vector<RouteCandidate> candidates_;
  std::vector<Evaluation> evaluations_;
};

TEST_F(RouteSelection, TheCheapestRemoteModelWinsWhenEveryCostSaturatesThePenalty) {
  const Policy policy = public_policy({Provider::qwen, Provider::gemini, Provider::groq});
  const auto route = select(policy, request_for("hola"), {Provider::qwen, Provider::gemini, Provider::groq});
  // Asserted before the fields are read, since using -> on an expected that holds an error is
  // undefined behaviour.
  ASSERT_TRUE(route) << route.error().text();
  EXPECT_EQ(route->provider, Provider::qwen);
  EXPECT_EQ(route->model, "qwen3.7-flash");
  // ⌈(3,048 × 30,000 + 512 × 130,000) / 10^6⌉ = 158 exactly.
  EXPECT_EQ(route->reservation_micro_usd, 158u);
  // A base of 110 less the full penalty of 40. The costs of 158 and 383 both reach that limit, so
  // the scores tie and the lower cost decides. In the cost, the 1,000 input bytes count as 1,000
  // tokens, to which 2,048 are added, giving the 3,048 above; 512 is the output allowance.
  EXPECT_EQ(route->score, 110 - 40);
  EXPECT_EQ(route->task, Task::CONVERSATION);
  EXPECT_EQ(route->policy_version, 3u);
  EXPECT_EQ(route->catalog_version, "r4-2026-10-19.1");
  // The decision carries the hash as well as the version, so the policy it was made under can be
  // told from one edited since.
  EXPECT_EQ(route->policy_hash, policy_hash(policy));
  EXPECT_EQ(route->reason, "PROVISIONAL_TASK_FIT_COST_AND_WORKSPACE_FEEDBACK; NOT_BEST_MODEL_BENCHMARK");

  // Excluding it passes to the next cheapest (groq's 20b at 383) in both passes.
  const auto next = select(policy, request_for("hola"), {Provider::qwen, Provider::gemini, Provider::groq}, 1'000,
                           {"qwen3.7-flash"});
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->model, "openai/gpt-oss-20b");
  // A different amount at the same penalty: excluding the first choice moves to the next cost and
  // does not lower the score.
  EXPECT_EQ(next->reservation_micro_usd, 383u);
}

TEST_F(RouteSelection, ALocalModelOutscoresRemoteOnesAndTiesFallToTheModelId) {
  Policy policy = public_policy({Provider::qwen, Provider::ollama});
  auto route = select(policy, request_for("hola"), {Provider::qwen, Provider::ollama});
  ASSERT_TRUE(route) << route.error().text();
  // Both local models score 110 at cost 0: "llama3.2:3b" sorts before "qwen2.5:7b".
  EXPECT_EQ(route->model, "llama3.2:3b");
  // Costing nothing, a local model keeps the whole base of 110, while the remote ones fall to 70;
  // the local choice therefore does not depend on the order of the providers.
  EXPECT_EQ(route->score, 110);
  EXPECT_EQ(route->reservation_micro_usd, 0u);

  // A coding task rates a context window of 32,768 or more higher (120 against 105).
  ASSERT_EQ(classify_task_keywords("revisa este código"), Task::CODE);
  route = select(policy, request_for("revisa este código"), {Provider::qwen, Provider::ollama});
  ASSERT_TRUE(route) << route.error().text();
  EXPECT_EQ(route->model, "qwen2.5:7b");
  EXPECT_EQ(route->score, 120);

  // Fixes the task first, so that if the keywords change, this line fails and not the score below,
  // whose cause would be harder to find.
  ASSERT_EQ(classify_task_keywords("planifica la semana"), Task::PLANNING);
  route = select(policy, request_for("planifica la semana"), {Provider::ollama});
  ASSERT_TRUE(route) << route.error().text();
  // Only the score is held here, 5 above conversation; the chosen model is left open.
  EXPECT_EQ(route->score, 115);
}

// Each counted evaluation adds its score less 3, so a 5 gives +2, a 3 nothing and a 1 takes 2
// away. Fewer than three matching ones count nothing, only the newest twenty are read, and the sum
// is held between -15 and +15 before it joins the base of 110.
TEST_F(RouteSelection, ExplicitFeedbackMovesTheScoreWithinItsWindowAndClamp) {
  const Policy policy = public_policy({Provider::ollama});
  auto evaluation = [](std::string workspace, std::string model, Task task, std::uint8_t score,
                       std::string_view source = kEvaluationSource) {
    return Evaluation{1, std::move(workspace), std::move(model), task, score, std::string(source), true};
  };
  const std::string id = "llama3.2:3b";
  // Each entry differs from a counted one in a single respect: the workspace, the task, the source
  // or the model.
  const std::vector<Evaluation> ignored = {
      evaluation("ws2", id, Task::CONVERSATION, 5), evaluation("ws1", id, Task::CODE, 5),
      evaluation("ws1", id, Task::CONVERSATION, 5, "IMPORTED"), evaluation("ws1", "qwen2.5:7b", Task::CONVERSATION, 1)};
  struct Case {
    std::string name;
    std::vector<Evaluation> evaluations;
    std::int64_t score;
  };
  std::vector<Case> cases;
  cases.push_back({"two matching count nothing", {evaluation("ws1", id, Task::CONVERSATION, 5),
                                                  evaluation("ws1", id, Task::CONVERSATION, 5)}, 110});
  cases.push_back({"three fives give +6", std::vector<Evaluation>(3, evaluation("ws1", id, Task::CONVERSATION, 5)), 116});
  // Twenty times -2 would be -40; the clamp leaves 110 - 15 = 95.
  cases.push_back({"twenty ones clamp to -15", std::vector<Evaluation>(20, evaluation("ws1", id, Task::CONVERSATION, 1)), 95});
  cases.push_back({"others never count", ignored, 110});
  // Oldest first: one 1 then twenty 4s; only the newest twenty count (+20, clamped to +15).
  std::vector<Evaluation> window{evaluation("ws1", id, Task::CONVERSATION, 1)};
  // The newest go to the end of the list, the side from which the window is counted.
  window.insert(window.end(), 20, evaluation("ws1", id, Task::CONVERSATION, 4));
  cases.push_back({"only the newest twenty", window, 125});
  std::vector<Evaluation> recent(19, evaluation("ws1", id, Task::CONVERSATION, 3));
  // With the next line the order becomes 5, 1, then nineteen 3s, which is 21 entries. The newest
  // twenty sum to -2, hence 108; counting the 5 as well would bring it back to 110.
  recent.insert(recent.begin(), evaluation("ws1", id, Task::CONVERSATION, 1));
  recent.insert(recent.begin(), evaluation("ws1", id, Task::CONVERSATION, 5));
  cases.push_back({"the twenty-first from the end is left out", recent, 108});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    evaluations_ = c.evaluations;
    // Manual mode pins the model under test. In automatic mode the case scoring 95 would lose to
    // the other local model at 110, and the score read would be that one's.
    Request request = request_for("hola", kModeManual);
    request.manual_model = "ollama/" + id;
    const auto route = select(policy, request, {Provider::ollama});
    ASSERT_TRUE(route) << route.error().text();
    EXPECT_EQ(route->score, c.score);
  }
}

// Two kinds of refusal are held. Once there are models to consider, the text is
// MODEL_ELIGIBILITY_REJECTED followed by each model and its blocking codes in gate order. When the
// request, the workspace or the choice of models already fails, a single code stands alone. The
// whole text is compared, so separators and order count too.
TEST_F(RouteSelection, RefusalsNameEachConsideredModelWithItsBlockingCodes) {
  const std::vector<Provider> everyone = {Provider::qwen, Provider::gemini, Provider::groq, Provider::deepseek,
                                          Provider::ollama};
  struct Case {
    std::string name;
    Policy policy;
    Request request;
    std::vector<Provider> connected;
    std::uint64_t input_bytes;
    std::string error;
  };
  // A PRIVATE policy with no budget and, in its case, no connection, so that several gates block
  // at once. It shows that the gates do not stop at the first failure.
  Policy private_qwen = public_policy({Provider::qwen}, 0);
  private_qwen.privacy = Privacy::PRIVATE;
  Request manual = request_for("hola", kModeManual);
  manual.manual_model = "deepseek/deepseek-v4-pro";
  Request wrong_case = manual;
  // Differs from the registered id only in the capitals of the provider, so an unknown manual
  // model gets its own code and not a list of gates.
  wrong_case.manual_model = "DeepSeek/deepseek-v4-pro";
  Request other_workspace = request_for("hola");
  other_workspace.workspace = "ws2";
  // Automatic mode considers the models of the allowed providers even when unconnected, which is
  // why the first case lists four models with no connection. A manual model is considered even if
  // its provider is not allowed. 8,193 bytes fail the 32,768 window too, although 8,193 + 2,048 +
  // 512 = 10,753 would fit, so the input has a limit of its own. A budget of zero gives
  // BUDGET_NOT_AUTHORIZED even where the price has expired; with a budget, the same lack of a
  // price gives PRICE_REQUIRED_FOR_BUDGET.
  const std::vector<Case> cases = {
      {"private remote without budget or connection", private_qwen, request_for("hola"), {}, 1'000,
       "MODEL_ELIGIBILITY_REJECTED: "
       "qwen/qwen3.8-flash: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT,PRIVACY_POLICY_MISMATCH,"
       "BUDGET_NOT_AUTHORIZED; "
       "qwen/qwen3.7-flash: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT,PRIVACY_POLICY_MISMATCH,"
       "BUDGET_NOT_AUTHORIZED; "
       "qwen/qwen3.7-plus: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT,PRIVACY_POLICY_MISMATCH,"
       "BUDGET_NOT_AUTHORIZED; "
       "qwen/qwen3.8-max: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT,PRIVACY_POLICY_MISMATCH,"
       "MODEL_METADATA_UNVERIFIED,CONTEXT_LIMIT,PRICING_SNAPSHOT_EXPIRED,BUDGET_NOT_AUTHORIZED"},
      {"a research task finds no model", public_policy({Provider::ollama}), request_for("investiga el mercado"),
       everyone, 1'000,
       "MODEL_ELIGIBILITY_REJECTED: ollama/qwen2.5:7b: REQUIRED_CAPABILITY_NOT_AUTHORIZED; "
       "ollama/llama3.2:3b: REQUIRED_CAPABILITY_NOT_AUTHORIZED"},
      {"8,193 input bytes fail every context", public_policy({Provider::ollama}), request_for("hola"), everyone, 8'193,
       "MODEL_ELIGIBILITY_REJECTED: ollama/qwen2.5:7b: CONTEXT_LIMIT; ollama/llama3.2:3b: CONTEXT_LIMIT"},
      {"a budget of zero blocks remote models only", public_policy({Provider::groq, Provider::ollama}, 0),
       request_for("hola"), {Provider::groq}, 1'000,
       "MODEL_ELIGIBILITY_REJECTED: groq/openai/gpt-oss-20b: BUDGET_NOT_AUTHORIZED; "
       "groq/openai/gpt-oss-120b: BUDGET_NOT_AUTHORIZED; "
       "ollama/qwen2.5:7b: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT; "
       "ollama/llama3.2:3b: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT"},
      {"a manual model of a provider not allowed is still diagnosed", public_policy({Provider::ollama}), manual,
       everyone, 1'000,
       "MODEL_ELIGIBILITY_REJECTED: deepseek/deepseek-v4-pro: PROVIDER_NOT_AUTHORIZED,MODEL_METADATA_UNVERIFIED,"
       "CONTEXT_LIMIT,PRICING_SNAPSHOT_EXPIRED,PRICE_REQUIRED_FOR_BUDGET"},
      {"a manual model is matched case-sensitively", public_policy({Provider::deepseek}), wrong_case, everyone, 1'000,
       "MODEL_ID_NOT_REGISTERED"},
      {"local mode diagnoses the local models when allowed", public_policy({Provider::ollama}),
       request_for("hola", kModeLocal), {}, 1'000,
       "MODEL_ELIGIBILITY_REJECTED: ollama/qwen2.5:7b: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT; "
       "ollama/llama3.2:3b: PROVIDER_NOT_AUTHENTICATED,MODEL_NOT_AVAILABLE_FOR_ACCOUNT"},
      {"local mode without the local provider allowed", public_policy({Provider::qwen}),
       request_for("hola", kModeLocal), {}, 1'000, "NO_CONNECTED_POLICY_ELIGIBLE_MODELS"},
      {"no provider allowed", public_policy({}), request_for("hola"), everyone, 1'000,
       "NO_CONNECTED_POLICY_ELIGIBLE_MODELS"},
      {"another workspace's policy", public_policy({Provider::ollama}), other_workspace, everyone, 1'000,
       "WORKSPACE_POLICY_MISMATCH"},
      {"an unknown mode", public_policy({Provider::ollama}), request_for("hola", "Local"), everyone, 1'000,
       "GATEWAY_REQUEST_DENIED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto route = select(c.policy, c.request, c.connected, c.input_bytes);
    // The streamed model is read only when the assertion fails, that is, when a route does exist.
    ASSERT_FALSE(route) << route->model;
    EXPECT_EQ(route.error().text(), c.error);
  }
}

TEST_F(RouteSelection, PricesHoldThroughTheirLastSecondOnly) {
  const Policy policy = public_policy({Provider::groq});
  Request request = request_for("hola", kModeManual);
  // The model id holds a slash itself, so the provider is only the part before the first one.
  request.manual_model = "groq/openai/gpt-oss-20b";
  // The end is inclusive: a selection at kPriceEnd still has a price, and one second later it has
  // none. Without a price no cost can be set against the budget, so the budget gate then blocks as
  // well.
  EXPECT_TRUE(select(policy, request, {Provider::groq}, 1'000, {}, kPriceEnd));
  const auto expired = select(policy, request, {Provider::groq}, 1'000, {}, kPriceEnd + 1);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(),
            "MODEL_ELIGIBILITY_REJECTED: groq/openai/gpt-oss-20b: PRICING_SNAPSHOT_EXPIRED,PRICE_REQUIRED_FOR_BUDGET");
}

TEST(EvaluateGates, WithoutAPolicyTheDefaultStandsInAndEveryResultCarriesItsTexts) {
  const Model model = local_model("llama3.2:3b", 4'096);
  // Passes no policy at all. The default one stands in for the checks, but the result must still
  // say that nobody approved it.
  const PolicyDecision decision = evaluate_gates(model, nullptr, Task::CONVERSATION, 100, true, true, kNow);
  EXPECT_EQ(decision.workspace, "");
  EXPECT_FALSE(decision.policy_approved);
  EXPECT_EQ(decision.policy_version, 1u);
  EXPECT_FALSE(decision.policy_eligible);
  EXPECT_FALSE(decision.inference_authorized);
  // A known cost of zero, not a missing one: an empty optional would not compare equal to 0.
  EXPECT_EQ(decision.estimated_max_cost_micro_usd, 0u);
  EXPECT_EQ(decision.output_max_tokens, 512u);
  ASSERT_EQ(decision.gates.size(), kGateCount);
  for (std::size_t i = 0; i < kGateCount; ++i) {
    const auto& gate = decision.gates[i];
    // Each gate stands at the index of its enum value. The tests below read a gate by casting that
    // value to an index, so reordering the enum and not the results would make them read the wrong
    // gate.
    EXPECT_EQ(gate.gate, static_cast<Gate>(i));
    EXPECT_EQ(gate.policy_version, 1u);
    EXPECT_FALSE(gate.reason_description.empty());
    EXPECT_FALSE(gate.remediation_action.empty());
    EXPECT_FALSE(gate.evidence_source.empty());
  }
  EXPECT_EQ(decision.gates[0].reason_code, Code::NATIVE_WORKSPACE_POLICY_REQUIRED);
  EXPECT_EQ(decision.gates[0].status, Status::FAIL);
  EXPECT_EQ(decision.gates[0].reason_description, "Política nativa de este Workspace / native Workspace policy");
  EXPECT_EQ(decision.gates[13].remediation_action,
            "Revisar motor y estimación en el diálogo nativo. Solo una aprobación humana autoriza una solicitud.");
  // The default policy allows a local model, so these ten pass and the missing approval at gate 0
  // is what makes the result ineligible.
  for (std::size_t i = 1; i <= 10; ++i) EXPECT_EQ(decision.gates[i].status, Status::PASS) << i;
  EXPECT_EQ(decision.gates[11].reason_code, Code::ACCOUNT_FREE_QUOTA_NOT_PROVEN);
  EXPECT_EQ(decision.gates[12].reason_code, Code::ACCOUNT_RATE_LIMIT_UNKNOWN);
  EXPECT_EQ(decision.gates[13].reason_code, Code::INFERENCE_NOT_AUTHORIZED);
  // UNKNOWN and not FAIL: nothing was refused, but as the remedy above says, only a human approval
  // authorizes a request.
  EXPECT_EQ(decision.gates[13].status, Status::UNKNOWN);
}

// The unchanged model costs 3,048 + 512 = 3,560 against a budget of 10,000, so whatever blocks
// comes from the one change of the case. The tier of 3,047 is one token short of the 3,048
// estimated. At 5,000,000 for input the cost is 15,240 + 512 = 15,752: the price is known and only
// the budget refuses.
TEST(EvaluateGates, ThePriceConditionsInOrderAndTheBudgetThatFollows) {
  const Policy policy = public_policy({Provider::groq}, 10'000);
  struct Case {
    std::string name;
    std::function<void(Model&)> change;
    std::uint64_t input_bytes;
    Code price;
    Code budget;
  };
  const std::vector<Case> cases = {
      {"no validity", [](Model& m) { m.price_valid_until = 0; }, 1'000, Code::PRICING_SNAPSHOT_EXPIRED,
       Code::PRICE_REQUIRED_FOR_BUDGET},
      {"no currency", [](Model& m) { m.metadata.clear(); }, 1'000, Code::PRICE_CURRENCY_UNKNOWN,
       Code::PRICE_REQUIRED_FOR_BUDGET},
      {"another currency", [](Model& m) { m.metadata["currency"] = records::JsonValue(nlohmann::json("EUR")); },
       1'000, Code::PRICE_CURRENCY_UNKNOWN, Code::PRICE_REQUIRED_FOR_BUDGET},
      {"an input over the priced tier", [](Model& m) { m.price_max_input_tokens = 3'047; }, 1'000,
       Code::PRICE_TIER_INPUT_LIMIT, Code::PRICE_REQUIRED_FOR_BUDGET},
      {"no priced tier", [](Model& m) { m.price_max_input_tokens = 0; }, 1'000, Code::PRICE_TIER_INPUT_LIMIT,
       Code::PRICE_REQUIRED_FOR_BUDGET},
      {"no output price", [](Model& m) { m.price_output_micro_usd_per_million.reset(); }, 1'000, Code::PRICE_UNKNOWN,
       Code::PRICE_REQUIRED_FOR_BUDGET},
      {"a zero tariff", [](Model& m) { m.price_input_micro_usd_per_million = 0; }, 1'000,
       Code::ZERO_REMOTE_TARIFF_REJECTED, Code::PRICE_REQUIRED_FOR_BUDGET},
      {"a cost beyond 64 bits",
       [](Model& m) {
         // 10^12 tokens at this price make a product that still fits in 128 bits, but after the
         // division by 10^6 the cost is far beyond 64 bits.
         m.price_max_input_tokens = UINT64_MAX;
         m.price_input_micro_usd_per_million = UINT64_MAX;
       },
       1'000'000'000'000, Code::COST_OVERFLOW, Code::PRICE_REQUIRED_FOR_BUDGET},
      {"a sum beyond 128 bits",
       [](Model& m) {
         // With UINT64_MAX - 2,048 input bytes the token count reaches exactly UINT64_MAX without
         // wrapping. The input product alone still fits in 128 bits; adding 512 times the output
         // price carries the sum past them.
         m.price_max_input_tokens = UINT64_MAX;
         m.price_input_micro_usd_per_million = UINT64_MAX;
         m.price_output_micro_usd_per_million = UINT64_MAX;
       },
       UINT64_MAX - 2'048, Code::COST_OVERFLOW, Code::PRICE_REQUIRED_FOR_BUDGET},
      {"a cost over the remaining budget", [](Model& m) { m.price_input_micro_usd_per_million = 5'000'000; }, 1'000,
       Code::ALLOWED, Code::BUDGET_NOT_AUTHORIZED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, since the change is made in place and must not reach the next
    // one.
    Model model = remote_model(1'000'000, 1'000'000);
    c.change(model);
    const auto decision = evaluate_gates(model, &policy, Task::CONVERSATION, c.input_bytes, true, true, kNow);
    const auto& price = decision.gates[static_cast<std::size_t>(Gate::PRICE)];
    EXPECT_EQ(price.reason_code, c.price);
    // A price that cannot be established is UNKNOWN, while the budget that depends on it is a
    // plain FAIL.
    EXPECT_EQ(price.status, c.price == Code::ALLOWED ? Status::PASS : Status::UNKNOWN);
    // The estimate is present exactly when the price gate passes, so a caller must test for it
    // before using it as a number.
    EXPECT_EQ(decision.estimated_max_cost_micro_usd.has_value(), c.price == Code::ALLOWED);
    const auto& budget = decision.gates[static_cast<std::size_t>(Gate::BUDGET)];
    EXPECT_EQ(budget.reason_code, c.budget);
    EXPECT_EQ(budget.status, Status::FAIL);
  }
}

TEST(EvaluateGates, TheEstimateRoundsUpOnlyARemainderAndReservationsNeverMakeTheBalanceNegative) {
  Policy policy = public_policy({Provider::groq}, 10'000);
  // (1,000 + 2,048) × 1,000 + 512 × 1,000 = 3,560,000 → 3.56 → 4; with 440 bytes 3,000,000 → exactly 3.
  auto cost = [&](std::uint64_t in, std::uint64_t out, std::uint64_t bytes) {
    return evaluate_gates(remote_model(in, out), &policy, Task::CONVERSATION, bytes, true, true, kNow)
        .estimated_max_cost_micro_usd;
  };
  EXPECT_EQ(cost(1'000, 1'000, 1'000), 4u);
  EXPECT_EQ(cost(1'000, 1'000, 440), 3u);
  // 2,048 + 512 = 2,560 over 10^6 is far below one micro-USD, yet it rounds up to 1: a priced call
  // is never estimated as free.
  EXPECT_EQ(cost(1, 1, 0), 1u);

  // Twice the budget. The remainder stops at 0, where an unsigned subtraction would wrap to a huge
  // balance and let the call through.
  policy.reserved_micro_usd = 20'000;
  const auto decision = evaluate_gates(remote_model(1'000, 1'000), &policy, Task::CONVERSATION, 1'000, true, true, kNow);
  EXPECT_EQ(decision.budget_remaining, 0u);
  EXPECT_EQ(decision.gates[static_cast<std::size_t>(Gate::BUDGET)].reason_code, Code::BUDGET_NOT_AUTHORIZED);
  // Leaves 10,000 - 9,996 = 4, exactly the estimated cost: a cost equal to the remaining budget is
  // accepted.
  policy.reserved_micro_usd = 9'996;
  EXPECT_TRUE(evaluate_gates(remote_model(1'000, 1'000), &policy, Task::CONVERSATION, 1'000, true, true, kNow)
                  .policy_eligible);
}

// Dispatch has its own names for some refusals: a provider not allowed is PROVIDER_DENIED here and
// PROVIDER_NOT_AUTHORIZED in the gates, and unverified metadata is CAPABILITY_UNKNOWN. Others,
// such as CONTEXT_LIMIT, are the same in both. Only the first blocking gate is told: expired
// prices also block the budget, yet one code comes back.
TEST(RecheckRouteGates, GivesTheCostOrTheDispatchCodeOfTheFirstBlockingGate) {
  const Policy policy = public_policy({Provider::groq}, 10'000);
  // Copies of one policy that passes, each with a single field changed, so each case has one
  // cause.
  Policy private_policy = policy;
  private_policy.privacy = Privacy::PRIVATE;
  Policy no_region = policy;
  no_region.allowed_regions = {"SG"};
  Policy no_budget = policy;
  no_budget.budget_micro_usd = 0;
  Model unverified = remote_model(1'000, 1'000);
  unverified.metadata_status = records::ModelMetadataStatus::CANDIDATE_UNVERIFIED_NOT_ROUTABLE;
  const Model model = remote_model(1'000, 1'000);
  const Policy ollama_only = public_policy({Provider::ollama});
  struct Case {
    std::string name;
    // The table keeps pointers to the models and policies above, which must therefore outlive it;
    // null stands for a workspace without a policy.
    const Model* model;
    const Policy* policy;
    Task task;
    std::uint64_t input_bytes;
    bool ready;
    std::uint64_t now;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"no policy", &model, nullptr, Task::CONVERSATION, 1'000, true, kNow, "NATIVE_WORKSPACE_POLICY_REQUIRED"},
      {"not connected", &model, &policy, Task::CONVERSATION, 1'000, false, kNow, "MODEL_NOT_CONNECTED"},
      {"provider not allowed", &model, &ollama_only, Task::CONVERSATION, 1'000, true, kNow, "PROVIDER_DENIED"},
      {"region not allowed", &model, &no_region, Task::CONVERSATION, 1'000, true, kNow, "REGION_DENIED"},
      {"private data", &model, &private_policy, Task::CONVERSATION, 1'000, true, kNow, "PRIVACY_DENIED"},
      {"unverified metadata", &unverified, &policy, Task::CONVERSATION, 1'000, true, kNow, "CAPABILITY_UNKNOWN"},
      {"a tool task", &model, &policy, Task::TOOLS, 1'000, true, kNow, "REQUIRED_CAPABILITY_NOT_AUTHORIZED"},
      {"too much input", &model, &policy, Task::CONVERSATION, 8'193, true, kNow, "CONTEXT_LIMIT"},
      {"expired prices", &model, &policy, Task::CONVERSATION, 1'000, true, kPriceEnd + 1, "PRICING_SNAPSHOT_EXPIRED"},
      {"no budget", &model, &no_budget, Task::CONVERSATION, 1'000, true, kNow, "NO_AUTHORIZED_BUDGET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = recheck_route_gates(*c.model, c.policy, c.task, c.input_bytes, c.ready, c.now);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.code);
  }
  // The accepting case: the value is the cost, 3,560,000 / 10^6 = 3.56, rounded up to 4. A coding
  // task passes the capability gate, where the tool task above is refused.
  EXPECT_EQ(recheck_route_gates(model, &policy, Task::CODE, 1'000, true, kNow).value(), 4u);
}

}  // namespace
}  // namespace kavro::gateway
