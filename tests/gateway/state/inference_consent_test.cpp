// The per-call consent question and the approval it leads to: reservation, count, traces and
// save, with a failed save flagging the state.
#include "gateway/state/inference_consent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/state/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using kavro::testing::read_file;
using kavro::testing::TempDir;
using testing::loaded_state;
using testing::policy_for;

// The default of 12'345 micro-USD gives the consent text a cost with all six decimals in use:
// 0.012345 USD. The approval tests pass their own amounts.
RouteDecision sample_route(std::uint64_t reservation = 12'345) {
  return {Provider::groq, "openai/gpt-oss-20b", Task::CODE, 4, "r4-2026-10-19.1", std::string(64, 'f'),
          reservation, 70, "PROVISIONAL_TASK_FIT_COST_AND_WORKSPACE_FEEDBACK; NOT_BEST_MODEL_BENCHMARK"};
}

struct Shown {
  std::string title;
  std::string body;
};

// The returned dialog keeps a reference to `shown`, so the vector must outlive it. Each call is
// recorded before the answer is given, which lets a test check the text of a refused question too.
common::ConfirmDialog answering(bool answer, std::vector<Shown>& shown) {
  return [answer, &shown](const std::string& title, const std::string& body) {
    shown.push_back({title, body});
    return answer;
  };
}

// The file name itself contains a placeholder, {{cost}}. It has to come out unchanged in the body,
// so a value already filled in must not be scanned again; otherwise the name would turn into a sum
// of money.
TEST(InferenceConsent, ShowsTheRouteAndFillsEachPlaceholderOnce) {
  std::vector<Shown> shown;
  ASSERT_TRUE(gateway_ask_inference_consent(sample_route(), 4'321, 7, "notas/{{cost}}.md", "en", answering(true, shown)));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "KAVRO · Authorize one real request");
  EXPECT_EQ(shown[0].body,
            "Provider and model: groq / openai/gpt-oss-20b\n"
            "Policy: 4 · ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\n"
            "Full context: 4321 UTF-8 bytes (conservative ceiling: bytes + 2048 tokens; maximum 8192 bytes). Maximum "
            "output: 512 tokens including model thinking.\n"
            "Conservative maximum reservation: 0.012345 USD. Account free quota and billing: unknown. This estimate "
            "is not a provider billing cap.\n"
            "Prior provider requests: 7. This confirmation authorizes exactly ONE additional request; any fallback "
            "requires another human confirmation.\n"
            "Attached file: notas/{{cost}}.md\n"
            "I confirm ALL input, prior context and attachments are PUBLIC SYNTHETIC NONSENSITIVE data. No secrets, "
            "private files, tools or code execution. Positive budget requires separate authorization. This is not "
            "simulation or certification. Deny if uncertain.");
}

// An absent locale and "en-US" both get the Spanish line, while "en" and "pt-BR" get their own. A
// regional form of English is therefore not shortened to "en".
TEST(InferenceConsent, WithoutAFileShowsTheLocaleWordForNoneAndNoIsARefusal) {
  struct Case {
    std::optional<std::string> locale;
    std::string line;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "Archivo adjunto: Ninguno\n"},
                                         {"en-US", "Archivo adjunto: Ninguno\n"},
                                         {"en", "Attached file: None\n"},
                                         {"pt-BR", "Arquivo anexado: Nenhum\n"}}) {
    std::vector<Shown> shown;
    // The reservation of 0 is still written with six decimals, as 0.000000 USD, and the refused
    // question must have been shown exactly once.
    EXPECT_EQ(gateway_ask_inference_consent(sample_route(0), 10, 0, std::nullopt, c.locale, answering(false, shown))
                  .error().text(),
              "LIVE_INFERENCE_CONSENT_DENIED");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].body.find(c.line), std::string::npos) << shown[0].body;
    EXPECT_NE(shown[0].body.find(" 0.000000 USD"), std::string::npos);
  }
  // A dialog that throws is turned into the same refusal as a plain no, so the exception does not
  // reach the caller and no request is authorized by it.
  const common::ConfirmDialog failing = [](const std::string&, const std::string&) -> bool { throw std::runtime_error("x"); };
  EXPECT_EQ(gateway_ask_inference_consent(sample_route(), 1, 0, std::nullopt, "en", failing).error().text(),
            "LIVE_INFERENCE_CONSENT_DENIED");
}

class ApprovalTest : public ::testing::Test {
 protected:
  // ws1 starts with 100 micro-USD already reserved, so the tests can tell adding to a reservation
  // from replacing it. The state is not saved here, which is why the state file is absent until a
  // call saves it.
  void SetUp() override {
    state_ = loaded_state(dir_.path());
    Policy policy = policy_for("ws1", true);
    policy.reserved_micro_usd = 100;
    state_.persisted.policies["ws1"] = policy;
    request_.workspace = "ws1";
    request_.request_id = "req-7";
  }
  TempDir dir_;
  GatewayState state_;
  Request request_;
};

TEST_F(ApprovalTest, ReservesCountsTracesAndSaves) {
  // A reservation of 0 is approved like a paid one: it raises the attempt count and writes its two
  // traces.
  ASSERT_TRUE(gateway_approve_one_call_route(state_, request_, sample_route(0)));
  ASSERT_TRUE(gateway_approve_one_call_route(state_, request_, sample_route(500)));
  // 100 from the set-up, plus 0, plus 500.
  EXPECT_EQ(state_.persisted.policies["ws1"].reserved_micro_usd, 600u);
  EXPECT_EQ(state_.persisted.acceptance_attempts["groq"], 2u);
  EXPECT_EQ(prior_inference_approvals(state_.persisted, Provider::groq), 2u);
  EXPECT_EQ(prior_inference_approvals(state_.persisted, Provider::qwen), 0u);

  const auto& traces = state_.persisted.traces;
  // Each approval leaves a CONSENT trace followed by a ROUTE trace, so indexes 2 and 3 belong to
  // the second approval, the one that reserved 500.
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[2].event, "CONSENT");
  EXPECT_EQ(traces[2].status.text(), "HUMAN_NATIVE_ONE_CALL_APPROVED");
  EXPECT_EQ(traces[3].event, "ROUTE");
  EXPECT_EQ(traces[3].status.text(), "SELECTED");
  EXPECT_EQ(traces[3].id, traces[2].id + 1);
  EXPECT_EQ(traces[3].request_id, "req-7");
  EXPECT_EQ(traces[3].model, "openai/gpt-oss-20b");
  EXPECT_EQ(traces[3].reservation_micro_usd, 500u);

  // Loading the same folder afresh shows that the reservation, the count and the traces all
  // reached the disk.
  GatewayState again = loaded_state(dir_.path());
  EXPECT_EQ(again.persisted, state_.persisted);
}

TEST_F(ApprovalTest, RefusalsChangeNothing) {
  const Persisted before = state_.persisted;
  Request other = request_;
  other.workspace = "nopolicy";
  EXPECT_EQ(gateway_approve_one_call_route(state_, other, sample_route()).error().text(), "POLICY_REQUIRED");
  // With 100 already reserved, adding UINT64_MAX - 99 would pass the largest value by one.
  // UINT64_MAX - 100, used below, lands on it exactly and is accepted.
  EXPECT_EQ(gateway_approve_one_call_route(state_, request_, sample_route(UINT64_MAX - 99)).error().text(), "BUDGET_OVERFLOW");
  EXPECT_EQ(state_.persisted, before);
  // A refusal must not save either; the set-up wrote no file, so its absence proves it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gateway-r4.json"));
  ASSERT_TRUE(gateway_approve_one_call_route(state_, request_, sample_route(UINT64_MAX - 100)));
  EXPECT_EQ(state_.persisted.policies["ws1"].reserved_micro_usd, UINT64_MAX);
}

TEST_F(ApprovalTest, AFailedSaveFlagsTheStateAndKeepsTheApprovalInMemory) {
  // This save gives the test a good file to compare with at the end.
  ASSERT_TRUE(gateway_state_save(state_));
  const std::string stored = read_file(dir_ / "gateway-r4.json");
  // A directory that is not empty occupies the path of the pending file, so the next save fails
  // while the stored file stays as it was.
  std::filesystem::create_directories(dir_ / "gateway-r4.pending" / "inside");
  EXPECT_EQ(gateway_approve_one_call_route(state_, request_, sample_route(50)).error().text(), "STATE_WRITE_ERROR");
  EXPECT_TRUE(state_.stored_file_invalid);
  // The 50 stays added to the 100 in memory although the save failed, so the approved amount still
  // counts against the budget.
  EXPECT_EQ(state_.persisted.policies["ws1"].reserved_micro_usd, 150u);
  EXPECT_EQ(state_.persisted.traces.size(), 2u);
  // With the obstacle gone a save could work again, so the refusal that follows comes from the
  // flag and not from the disk. It comes before anything is reserved: the sum stays at 150.
  std::filesystem::remove_all(dir_ / "gateway-r4.pending");
  EXPECT_EQ(gateway_approve_one_call_route(state_, request_, sample_route(50)).error().text(),
            "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");
  EXPECT_EQ(state_.persisted.policies["ws1"].reserved_micro_usd, 150u);
  EXPECT_EQ(read_file(dir_ / "gateway-r4.json"), stored);
}

}  // namespace
}  // namespace kavro::gateway
