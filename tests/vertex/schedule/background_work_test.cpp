// The background supervisor's question on a real store, at a pinned clock.
#include "vertex/schedule/background_work.hpp"

#include "schedule_fixture.hpp"
#include "support/poison.hpp"

namespace kavro::vertex::schedule {
namespace {

using nlohmann::json;
using testing::kNow;

// Puts entries straight into the store, without the schedule command's checks, so odd ones can be
// tried.
class BackgroundWorkTest : public testing::ScheduleFixture {
 protected:
  bool pending(bool yield) { return vertex_background_work_pending(state_, clock_, yield); }
  void add(json entry, bool authorised) {
    auto store = state_.lock();
    // The id has to be read here, before the entry is moved into the store on the next statement.
    if (authorised) store->authorised_schedules.insert(entry["id"].get<std::string>());
    store->data.schedules.emplace_back(std::move(entry));
  }
};

TEST_F(BackgroundWorkTest, DueAuthorisedBackgroundEntriesAndRunsAreWork) {
  // Due in exactly 60,000 ms, which still counts; the second case is one millisecond later and
  // does not.
  const json ready{{"id", "r"}, {"status", "READY"}, {"background", true}, {"next", kNow + 60'000}};
  auto with = [&ready](const json& changes) {
    json out = ready;
    out.update(changes);
    return out;
  };
  struct Case {
    const char* what;
    json entry;
    bool authorised;
    bool work;
    bool work_on_yield;
  };
  // A running entry is work without authorisation or the background mark, and also when yielding.
  // An entry that is merely due stops counting on a yield.
  const std::vector<Case> cases = {
      {"due within a minute", ready, true, true, false},
      {"due in a minute and a millisecond", with({{"next", kNow + 60'001}}), true, false, false},
      {"not authorised in this run", ready, false, false, false},
      {"not a background entry", with({{"background", false}}), true, false, false},
      {"paused", with({{"status", "PAUSED"}}), true, false, false},
      {"no time", with({{"next", "pronto"}}), true, false, false},
      {"running", with({{"status", "RUNNING"}, {"background", false}}), false, true, true},
  };
  for (const auto& c : cases) {
    state_.lock()->data.schedules.clear();
    state_.lock()->authorised_schedules.clear();
    add(c.entry, c.authorised);
    EXPECT_EQ(pending(false), c.work) << c.what;
    EXPECT_EQ(pending(true), c.work_on_yield) << c.what;
  }
}

TEST_F(BackgroundWorkTest, AYieldStopsTheRunningTurnsWhichStillCount) {
  EXPECT_FALSE(pending(false));
  run_turn("c1");
  // A copy of the turn's own flag: asking without a yield must leave it unset, and asking with one
  // sets it.
  const common::CancelFlag flag = state_.lock()->running["c1"];
  EXPECT_TRUE(pending(false));
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(pending(true));
  EXPECT_TRUE(flag->load());
  state_.lock()->running.clear();
  EXPECT_FALSE(pending(true));

  kavro::testing::poison(state_);
  // A store that cannot be read is answered as having work.
  EXPECT_TRUE(pending(false));
}

}  // namespace
}  // namespace kavro::vertex::schedule
