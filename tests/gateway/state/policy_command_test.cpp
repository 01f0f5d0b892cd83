// The policy command: input checks before any question, the question's text, version and
// reservation set by the system, the purge, and a failed save flagging the state.
#include "gateway/state/policy_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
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

// Version 99 and a reservation of 5 are bait: the command must ignore both and set its own values.
// The other fields are what the question shows and what gets stored.
Policy requested_policy(std::string workspace = "w1") {
  Policy policy;
  policy.workspace = std::move(workspace);
  policy.version = 99;
  policy.privacy = Privacy::PUBLIC;
  policy.allowed_providers = {Provider::groq, Provider::ollama};
  policy.allowed_regions = {"PROVIDER_MANAGED", "LOCAL"};
  policy.budget_micro_usd = 2'500'000;
  policy.reserved_micro_usd = 5;
  policy.retain = true;
  policy.allow_fallback = false;
  return policy;
}

class PolicyCommandTest : public ::testing::Test {
 protected:
  // No policy is stored for w1, so the first request is compared with the default one. The
  // workspace w10 shares the prefix and has memory of its own, which a purge of w1 must leave
  // alone.
  void SetUp() override {
    GatewayState state = loaded_state(dir_.path());
    auto& persisted = state.persisted;
    persisted.history["w1:a"] = {{"user", "a"}};
    persisted.history["w10:a"] = {{"user", "b"}};
    persisted.notes = {{1, "w1", "nota", 0, "x"}, {2, "w10", "otra", 0, "x"}};
    persisted.evaluations = {{7, "w1", "m", Task::CODE, 4, "USER_EXPLICIT", true}};
    persisted.sequence = 2;
    shared_.emplace(std::move(state));
  }

  std::expected<Policy, GatewayFailure> run(const Policy& policy, std::optional<std::string> locale = {}) {
    // Title and body are joined with a line break, so a test can compare the complete question as
    // one string. The hook runs before the answer is returned, while the question still counts as
    // open.
    return gateway_policy(*shared_, policy, locale, [this](const std::string& title, const std::string& body) {
      shown_.push_back(title + "\n" + body);
      if (while_open_) while_open_();
      return answer_;
    });
  }
  Persisted persisted() { return shared_->lock()->persisted; }

  TempDir dir_;
  std::optional<SharedGatewayState> shared_;
  std::vector<std::string> shown_;
  bool answer_ = true;
  std::function<void()> while_open_;
};

TEST_F(PolicyCommandTest, InputChecksRefuseBeforeAnyQuestion) {
  struct Case {
    std::string name;
    std::function<void(Policy&)> change;
    // True means that the input passes the checks and reaches the question, not that the policy is
    // stored.
    bool accepted;
  };
  // The limits are tested on both sides where they have an edge, such as 100 and 101 characters.
  // Repeated entries count too: one provider listed seven times is accepted and eight times
  // refused, so the length of the list is checked and not the number of different names.
  const std::vector<Case> cases = {
      {"a workspace of 100 characters", [](Policy& p) { p.workspace = std::string(100, 'w'); }, true},
      {"a workspace of 101 characters", [](Policy& p) { p.workspace = std::string(101, 'w'); }, false},
      {"an empty workspace", [](Policy& p) { p.workspace.clear(); }, false},
      {"a workspace with a space", [](Policy& p) { p.workspace = "w 1"; }, false},
      {"a workspace with a slash", [](Policy& p) { p.workspace = "w/1"; }, false},
      {"a budget of 100 USD", [](Policy& p) { p.budget_micro_usd = 100'000'000; }, true},
      {"a budget over 100 USD", [](Policy& p) { p.budget_micro_usd = 100'000'001; }, false},
      {"eight regions", [](Policy& p) { p.allowed_regions = std::vector<std::string>(8, "SG"); }, true},
      {"nine regions", [](Policy& p) { p.allowed_regions = std::vector<std::string>(9, "SG"); }, false},
      {"a region in lower case", [](Policy& p) { p.allowed_regions = {"sg"}; }, false},
      {"an unknown region", [](Policy& p) { p.allowed_regions = {"UNKNOWN"}; }, false},
      {"seven times one provider", [](Policy& p) { p.allowed_providers = std::vector<Provider>(7, Provider::qwen); }, true},
      {"eight providers", [](Policy& p) { p.allowed_providers = std::vector<Provider>(8, Provider::qwen); }, false},
  };
  // Every question is answered with no, so an accepted input ends in POLICY_CONSENT_DENIED and a
  // bad one in POLICY_INPUT_DENIED. No case stores a policy, and the cases cannot affect each
  // other.
  answer_ = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Policy policy = requested_policy();
    c.change(policy);
    shown_.clear();
    EXPECT_EQ(run(policy).error().text(), c.accepted ? "POLICY_CONSENT_DENIED" : "POLICY_INPUT_DENIED");
    EXPECT_EQ(shown_.size(), c.accepted ? 1u : 0u);
  }
  EXPECT_TRUE(persisted().policies.empty());
}

TEST_F(PolicyCommandTest, TheQuestionShowsThePolicyInTheCallersLanguage) {
  answer_ = false;
  ASSERT_FALSE(run(requested_policy(), "en"));
  // The limit of 2'500'000 micro-USD is shown as 2.500000 USD. The version 99 and the reservation
  // of 5 that the caller sent do not appear.
  EXPECT_EQ(shown_.back(),
            "KAVRO · Privacy and spending\n"
            "Workspace: w1\n"
            "Privacy: Public synthetic nonsensitive\n"
            "Allowed providers: groq, ollama\n"
            "Regions: PROVIDER_MANAGED, LOCAL\n"
            "Cumulative limit: 2.500000 USD. Existing reservations never reset.\n"
            "Save local history: Yes\n"
            "Changing privacy or disabling history deletes this workspace notes, evaluations and prior context.\n"
            "Provider fallback: No\n"
            "Remote providers accept only public synthetic nonsensitive data. Unknown or expired prices block "
            "dispatch. This local limit is not a provider billing cap and grants no commercial entitlement or Core "
            "authority. Authorize these settings?");
  // An empty list of providers is valid input. Its line is still shown, with nothing after the
  // colon, and the absent locale gives the Spanish text.
  Policy empty = requested_policy();
  empty.allowed_providers.clear();
  ASSERT_FALSE(run(empty));
  EXPECT_TRUE(shown_.back().starts_with("KAVRO · Privacidad y gasto\nEspacio: w1\n")) << shown_.back();
  EXPECT_NE(shown_.back().find("\nProveedores autorizados: \n"), std::string::npos) << shown_.back();
}

TEST_F(PolicyCommandTest, TheSystemSetsVersionAndReservationAndPurgesOnAPrivacyChange) {
  const auto stored = run(requested_policy());
  ASSERT_TRUE(stored) << stored.error().text();
  Policy expected = requested_policy();
  // The first policy stored for w1 gets version 2, whatever the caller sent. Its reservation is 0
  // because nothing had been reserved for it before.
  expected.version = 2;
  expected.reserved_micro_usd = 0;
  EXPECT_EQ(*stored, expected);
  Persisted after = persisted();
  EXPECT_EQ(after.policies.at("w1"), expected);
  // PUBLIC differs from the default's PRIVATE: w1's memory is gone, w10's stays.
  EXPECT_EQ(after.notes.size(), 1u);
  EXPECT_EQ(after.notes[0].workspace, "w10");
  EXPECT_TRUE(after.evaluations.empty());
  EXPECT_FALSE(after.history.contains("w1:a"));
  EXPECT_TRUE(after.history.contains("w10:a"));
  const Trace& trace = after.traces.back();
  EXPECT_EQ(trace.event, "POLICY");
  EXPECT_EQ(trace.status.text(), "USER_APPROVED");
  EXPECT_EQ(trace.request_id, "policy");
  EXPECT_EQ(trace.policy_version, 2u);
  // The text searched for needs the two keys side by side and no spaces, so it depends on how the
  // file is written as well as on the values.
  EXPECT_NE(read_file(dir_ / "gateway-r4.json").find(R"("version":2,"workspace":"w1")"), std::string::npos);

  // Same privacy, still retaining: nothing is removed; the version grows again.
  {
    // Sets up the second round: a new note that must survive, and a reservation of 3'000 that the
    // next policy must carry over and may not undercut.
    auto locked = shared_->lock();
    locked->persisted.notes.push_back({9, "w1", "nueva", 0, "x"});
    locked->persisted.policies["w1"].reserved_micro_usd = 3'000;
  }
  Policy next = requested_policy();
  // A limit equal to the reservation is accepted. One micro-USD less, 2'999, is refused below.
  next.budget_micro_usd = 3'000;
  ASSERT_EQ(run(next).value().version, 3u);
  EXPECT_EQ(persisted().notes.size(), 2u);
  EXPECT_EQ(persisted().policies.at("w1").reserved_micro_usd, 3'000u);
  next.budget_micro_usd = 2'999;
  EXPECT_EQ(run(next).error().text(), "BUDGET_BELOW_EXISTING_RESERVATIONS");
  next.budget_micro_usd = 3'000;
  // Turning retention off is enough for a purge, although the privacy stays the same: the new note
  // of w1 goes and the one of w10 remains.
  next.retain = false;
  ASSERT_TRUE(run(next));
  EXPECT_EQ(persisted().notes.size(), 1u);
  // 4 and not 5: the refused limit of 2'999 used up no version.
  EXPECT_EQ(persisted().policies.at("w1").version, 4u);
}

TEST_F(PolicyCommandTest, ARunningRequestIsSeenAfterTheQuestion) {
  // The request starts while the question is open, so a check made before asking could not see it.
  // The command has to look again after the answer, before it stores the policy or purges the
  // memory.
  while_open_ = [this] {
    shared_->lock()->active_requests["r1"] = {"w1", Provider::groq, std::make_shared<std::atomic<bool>>(false)};
  };
  EXPECT_EQ(run(requested_policy()).error().text(), "WORKSPACE_REQUEST_ACTIVE");
  // One question was shown, which proves that the refusal came after the yes.
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(persisted().policies.empty());
  EXPECT_EQ(persisted().notes.size(), 2u);
}

TEST_F(PolicyCommandTest, RefusedAnswersAndAFailedSave) {
  answer_ = false;
  EXPECT_EQ(run(requested_policy()).error().text(), "POLICY_CONSENT_DENIED");
  // A dialog that throws gets its own code here, apart from a person's no. The consent question
  // and the memory delete treat the same event as a plain refusal.
  EXPECT_EQ(gateway_policy(*shared_, requested_policy(), std::nullopt,
                           [](const std::string&, const std::string&) -> bool { throw std::runtime_error("x"); })
                .error().text(),
            "POLICY_DIALOG");
  // An empty dialog counts as one that failed; it must not be called.
  EXPECT_EQ(gateway_policy(*shared_, requested_policy(), std::nullopt, common::ConfirmDialog()).error().text(), "POLICY_DIALOG");
  EXPECT_TRUE(persisted().policies.empty());

  answer_ = true;
  // A directory that is not empty stands at the path of the state file itself. The new content
  // cannot take its place, which gives a commit error where a blocked pending file gives a write
  // error. It is made after the set-up has loaded the state.
  std::filesystem::create_directories(dir_ / "gateway-r4.json" / "inside");
  EXPECT_EQ(run(requested_policy()).error().text(), "STATE_COMMIT_ERROR");
  EXPECT_TRUE(shared_->lock()->stored_file_invalid);
  EXPECT_EQ(persisted().policies.at("w1").version, 2u);  // kept in memory
  // The same valid request is now refused because of the flag, although the policy of the failed
  // save is still in memory.
  EXPECT_EQ(run(requested_policy()).error().text(), "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");
}

}  // namespace
}  // namespace kavro::gateway
