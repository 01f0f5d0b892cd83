// The commands whose logic lives in the shell: gateway cancel, agent revoke, the computer-use
// flags, and the browser-tab handlers.
#include "app/commands/agent_revoke.hpp"
#include "app/app_handle.hpp"
#include "app/browser_tab_handlers.hpp"
#include "app/commands/built_commands.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/computer_flags.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/gateway_cancel.hpp"
#include "app/managed_states.hpp"
#include "app/run_states.hpp"
#include "app/runtime/task_runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace kavro::app {
namespace {

using nlohmann::json;

// Runs command bodies through a real dispatcher inside the test process and checks both their
// answers and what they did to the state behind them. A test first registers bodies and managed
// states in the harness, then calls commands by name; the reply is appended to answers and the
// newest one is returned, so a command must have replied by the time dispatch returns. Governance,
// the agent callbacks and the app handle are fakes that record what reaches them. The browser-tab
// handlers are called directly, without the harness.
struct Harness {
  CommandBodies bodies;
  ManagedStates states;
  TaskRuntime runtime{1, 1};
  std::vector<CallOutcome> answers;

  CallOutcome call(const std::string& name, json args) {
    // The dispatcher lives for one call only. What has to last between calls, the bodies, the
    // states and the runtime, belongs to the harness.
    Dispatcher dispatcher(bodies, states, runtime, nullptr);
    Call c;
    c.name = name;
    c.args = std::make_shared<const json>(std::move(args));
    c.window = "main";
    c.reply = Reply([this](const CallOutcome& result) { answers.push_back(result); });
    dispatcher.dispatch(std::move(c));
    return answers.back();
  }
};

// A governance state with active requests, traces and a save that can be made to fail.
struct FakeGovernance final : GovernanceCancelAccess {
  // While set, lock() gives null, which the cancel command answers with STATE_LOCK.
  bool poisoned = false;
  // Keyed by request id; the value holds the owning workspace and the shared flag that a cancel
  // raises.
  std::map<std::string, ActiveRequest> active;
  std::vector<std::pair<std::string, std::string>> traces;
  std::optional<std::string> save_error;
  int saves = 0;
  // True from the making of a Held to its destruction, so that tracing and saving can check that
  // they happen under the lock.
  bool locked = false;

  struct Held final : Locked {
    explicit Held(FakeGovernance& g) : gov(g) { gov.locked = true; }
    ~Held() override { gov.locked = false; }
    // The pointer leads into the map itself, so it is good only while the entry stays there. An
    // unknown id gives null, which the command answers with REQUEST_NOT_ACTIVE.
    const ActiveRequest* active_request(std::string_view id) const override {
      auto found = gov.active.find(std::string(id));
      return found == gov.active.end() ? nullptr : &found->second;
    }
    void record_cancel_trace(std::string_view workspace, std::string_view id) override {
      EXPECT_TRUE(gov.locked);
      gov.traces.emplace_back(workspace, id);
    }
    std::expected<void, std::string> save() override {
      EXPECT_TRUE(gov.locked);
      // Counted before the failure is decided, so `saves` is the number of attempts, failed ones
      // included.
      ++gov.saves;
      if (gov.save_error) return std::unexpected(*gov.save_error);
      return {};
    }
    FakeGovernance& gov;
  };
  std::unique_ptr<Locked> lock() override {
    if (poisoned) return nullptr;
    return std::make_unique<Held>(*this);
  }
};

// The test and the command share the governance object, so a test can set `poisoned` or
// `save_error` after registration and the next cancel meets it. The flag is shared with the entry
// r1 in the same way.
struct GatewayCancelTest : ::testing::Test {
  Harness harness;
  std::shared_ptr<FakeGovernance> governance = std::make_shared<FakeGovernance>();
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);

  void SetUp() override {
    // An empty type is enough here: the governance that the command acts on is handed over at
    // registration.
    struct GatewayState {};
    harness.states.add("GatewayState", std::make_shared<GatewayState>());
    register_gateway_cancel_command(harness.bodies, governance);
    governance->active["r1"] = {"ws-a", flag};
  }
  CallOutcome cancel(std::string workspace, std::string request) {
    return harness.call("gateway_cancel", {{"workspace", workspace}, {"requestId", request}});
  }
};

TEST_F(GatewayCancelTest, SetsTheFlagTracesSavesAndAnswers) {
  auto first = cancel("ws-a", "r1");
  ASSERT_TRUE(first);
  // The raw text is compared, not a parsed value, so the wording and the order of the keys are
  // both fixed.
  EXPECT_EQ(first->text().value(),
            R"({"effective":"COOPERATIVE_BETWEEN_STREAM_READS; timeout at 120s; no guaranteed provider abort","status":"CANCEL_REQUESTED"})");
  EXPECT_TRUE(flag->load());
  // A second cancel of the same request answers the same and adds a second trace.
  EXPECT_EQ(cancel("ws-a", "r1")->value(), first->value());
  EXPECT_EQ(governance->traces.size(), 2u);
  EXPECT_EQ(governance->saves, 2);
  EXPECT_EQ(governance->active.size(), 1u);  // the entry stays until the request ends
}

// r2 is not in the map, ws-b does not own r1, and WS-A shows that workspace names are compared
// with their case. The state is checked once at the end, which covers all four refusals.
TEST_F(GatewayCancelTest, RefusalsLeaveEverythingUnchanged) {
  EXPECT_EQ(cancel("ws-a", "r2").error().text, "REQUEST_NOT_ACTIVE");
  EXPECT_EQ(cancel("ws-b", "r1").error().text, "CANCEL_SCOPE_DENIED");
  EXPECT_EQ(cancel("WS-A", "r1").error().text, "CANCEL_SCOPE_DENIED");
  governance->poisoned = true;
  EXPECT_EQ(cancel("ws-a", "r1").error().text, "STATE_LOCK");
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(governance->traces.empty());
  EXPECT_EQ(governance->saves, 0);
}

// The flag is raised and the trace recorded although the save fails, and neither is taken back:
// the caller gets the save's error, but the request has been told to stop.
TEST_F(GatewayCancelTest, AFailedSaveIsAnsweredButTheRequestStillStops) {
  governance->save_error = "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH";
  EXPECT_EQ(cancel("ws-a", "r1").error().text, "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(governance->traces.size(), 1u);
}

TEST(AgentRevoke, SnapshotOnlyAfterASuccessfulRevoke) {
  Harness harness;
  struct AgentRuntime {};
  harness.states.add("AgentRuntime", std::make_shared<AgentRuntime>());
  std::vector<std::string> steps;
  std::optional<std::string> revoke_error;
  // Both callbacks write to one list, which makes their order visible. They read `revoke_error` by
  // reference at call time, so one registration serves the successful call and the failing one.
  register_agent_revoke_command(harness.bodies,
                                {[&](std::string_view chat) -> std::expected<void, std::string> {
                                   steps.push_back("revoke " + std::string(chat));
                                   if (revoke_error) return std::unexpected(*revoke_error);
                                   return {};
                                 },
                                 [&](std::string_view chat) -> std::expected<flow_control::AgentSnapshot, std::string> {
                                   steps.push_back("snapshot " + std::string(chat));
                                   return flow_control::AgentSnapshot{};
                                 }});
  EXPECT_EQ(harness.call("agent_revoke", {{"id", "c1"}})->value(),
            (json{{"events", json::array()}, {"expires", nullptr}, {"missions", json::array()}, {"mode", "Ask"},
                  {"operations", json::array()}, {"root", nullptr}}));
  revoke_error = "Estado ocupado";
  EXPECT_EQ(harness.call("agent_revoke", {{"id", "c2"}}).error().text, "Estado ocupado");
  // There is no "snapshot c2": a failed revoke answers its error and the snapshot callback is not
  // reached.
  EXPECT_EQ(steps, (std::vector<std::string>{"revoke c1", "snapshot c1", "revoke c2"}));
}

TEST(ComputerFlags, RunningAndStopFollowTheProcessWideFlags) {
  Harness harness;
  register_run_states(harness.states);
  register_built_command_bodies(harness.bodies);
  // This is the object the commands themselves read, so writing to it directly changes their next
  // answer.
  auto flags = harness.states.get<ComputerUseFlags>();
  ASSERT_TRUE(flags);
  EXPECT_EQ(harness.call("computer_running", json::object())->value(), false);
  flags->running = true;
  EXPECT_EQ(harness.call("computer_running", json::object())->value(), true);
  // Stopping answers null and raises the stop flag. The test lowers `running` itself afterwards,
  // as the work being stopped is not part of this test.
  EXPECT_EQ(harness.call("computer_stop", json::object())->value(), nullptr);
  EXPECT_TRUE(flags->stop.load());
  flags->running = false;
  EXPECT_EQ(harness.call("computer_running", json::object())->value(), false);
}

struct RecordingApp final : AppHandle {
  std::vector<std::tuple<std::string, std::string, json>> events;
  void emit_event(std::string_view window, std::string_view event, const json& payload) override {
    events.emplace_back(window, event, payload);
  }
  void exit(int) override {}
  // Work runs at once on the calling thread, so events are recorded before the handler returns.
  void run_on_main(std::move_only_function<void()> work) override { work(); }
  shell::Shell* shell() override { return nullptr; }
};

TEST(BrowserTabHandlersTest, BlockedNavigationsSendNothing) {
  RecordingApp app;
  BrowserTabHandlers handlers{"tab-1", "chat-9", &app, [](std::string_view address) {
                                return address.rfind("https://example.org/", 0) == 0;
                              }};
  EXPECT_FALSE(handlers.on_navigation("http://example.org/"));
  EXPECT_FALSE(handlers.on_navigation("https://127.0.0.1/"));
  EXPECT_TRUE(handlers.on_navigation("https://example.org/a?b"));
  // Only the page's own load is reported, and only of an address the check lets through.
  handlers.on_started("https://127.0.0.1/");
  // Still empty after an accepted navigation too: on_navigation only answers yes or no, and the
  // event comes from on_started.
  EXPECT_TRUE(app.events.empty());
  handlers.on_started("https://example.org/a?b");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(std::get<0>(app.events[0]), "chat-9");
  EXPECT_EQ(std::get<1>(app.events[0]), "kavro-browser");
  EXPECT_EQ(std::get<2>(app.events[0]).dump(), R"({"id":"tab-1","url":"https://example.org/a?b"})");
  EXPECT_FALSE(BrowserTabHandlers::on_download());
  EXPECT_FALSE(BrowserTabHandlers::on_new_window());
}

// The limit counts characters as Unicode values, not bytes: 300 two-byte letters make 600 bytes
// and are cut to 240 letters, 480 bytes. A title of exactly 240 stays whole. No address check is
// given, as titles do not need one.
TEST(BrowserTabHandlersTest, TitlesAreCutAtTwoHundredFortyScalarValues) {
  RecordingApp app;
  BrowserTabHandlers handlers{"t", "main", &app, nullptr};
  std::string long_title;
  for (int i = 0; i < 300; ++i) long_title += "é";  // two bytes each
  handlers.on_title(long_title);
  handlers.on_title(std::string(240, 'a'));
  handlers.on_title("😀ok");
  const auto title = [&](std::size_t i) { return std::get<2>(app.events[i])["title"].get<std::string>(); };
  EXPECT_EQ(title(0).size(), 480u);
  EXPECT_EQ(title(1), std::string(240, 'a'));
  EXPECT_EQ(title(2), "😀ok");
  EXPECT_EQ(std::get<2>(app.events[0]).begin().key(), "id");
  // An invalid byte counts as one value and is kept as U+FFFD.
  EXPECT_EQ(first_scalar_values("a\xff" "b", 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(first_scalar_values("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kavro::app
