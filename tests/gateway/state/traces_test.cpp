// Traces as the gateway stamps and caps them, and the usage statistics counted from them.
#include "gateway/state/traces.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gateway/state/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using kavro::testing::TempDir;
using testing::kPinnedMs;
using testing::loaded_state;
using testing::policy_for;

// The policy version 9 differs from the 2 that `policy_for` sets, so a trace that copied it from
// the route would be noticed.
RouteDecision route_of(Provider provider, std::string model, Task task) {
  RouteDecision route;
  route.provider = provider;
  route.model = std::move(model);
  route.task = task;
  route.policy_version = 9;
  route.policy_hash = std::string(64, 'b');
  route.reservation_micro_usd = 158;
  route.reason = "reason";
  return route;
}

TEST(TraceRecord, StampsTheTraceFromTheStateAndTheRoute) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  // The sequence holds the last id used: from 41, the next two traces get 42 and 43.
  state.persisted.sequence = 41;
  state.persisted.policies["ws1"] = policy_for("ws1", true);
  const RouteDecision route = route_of(Provider::groq, "openai/gpt-oss-20b", Task::CODE);
  // The first three values come back in the trace as the HTTP status, the input tokens and the
  // output tokens.
  const ProviderUsage usage{200, 10, 20, 5};

  EXPECT_EQ(gateway_trace_record(state, {.workspace = "ws1", .request_id = "r1", .event = "RESULT",
                                         .status = TraceStatus::GENERATED_UNVERIFIED, .route = &route, .usage = &usage,
                                         .duration_ms = 900, .evidence_hash = std::string(64, 'c')}),
            42u);
  EXPECT_EQ(gateway_trace_record(state, {.workspace = "ws2", .request_id = "r2", .event = "PREFLIGHT",
                                         .status = TraceStatus::CONTEXT_LIMIT, .route = &route}),
            43u);
  ASSERT_EQ(state.persisted.traces.size(), 2u);
  // This reference points into the vector of traces. Recording another trace may move the
  // elements, so `first` is not used again after the third record below.
  const Trace& first = state.persisted.traces[0];
  EXPECT_EQ(first.timestamp_ms, kPinnedMs);
  EXPECT_EQ(first.policy_version, 2u);  // the stored policy's, not the route's
  EXPECT_EQ(first.provider, Provider::groq);
  EXPECT_EQ(first.model, "openai/gpt-oss-20b");
  EXPECT_EQ(first.task, Task::CODE);
  EXPECT_EQ(first.route_reason, "reason");
  EXPECT_EQ(first.reservation_micro_usd, 158u);
  EXPECT_EQ(first.http_status, 200);
  EXPECT_EQ(first.input_tokens, 10u);
  EXPECT_EQ(first.output_tokens, 20u);
  EXPECT_EQ(first.duration_ms, 900u);
  EXPECT_EQ(first.origin, "REAL_LOCAL_EVENT");
  // The route given for ws2 also says version 9. Without a stored policy the trace gets 0 and does
  // not fall back to the route.
  EXPECT_EQ(state.persisted.traces[1].policy_version, 0u);  // ws2 has no policy

  // A trace without route, usage, duration or evidence leaves those fields unset, so an absent
  // value cannot be taken for a measured one. The reservation is a plain number and becomes 0.
  gateway_trace_record(state, {.workspace = "ws1", .request_id = "memory", .event = "MEMORY", .status = TraceStatus::LOCAL_CHANGE});
  const Trace& last = state.persisted.traces.back();
  EXPECT_FALSE(last.provider || last.model || last.policy_hash || last.route_reason || last.task || last.http_status ||
               last.duration_ms || last.evidence_hash);
  EXPECT_EQ(last.reservation_micro_usd, 0u);
}

TEST(TraceRecord, KeepsTheNewest2000) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  for (int i = 0; i < 1'999; ++i) gateway_trace_record(state, {.workspace = "w", .request_id = "r", .event = "E", .status = TraceStatus::FAILED});
  // The 2'000th trace still fits and id 1 is kept. The next one drops id 1, so the list runs from
  // 2 to 2'001: ids go on rising and are not given out again.
  gateway_trace_record(state, {.workspace = "w", .request_id = "r", .event = "E", .status = TraceStatus::FAILED});
  ASSERT_EQ(state.persisted.traces.size(), 2'000u);
  EXPECT_EQ(state.persisted.traces.front().id, 1u);
  gateway_trace_record(state, {.workspace = "w", .request_id = "r", .event = "E", .status = TraceStatus::FAILED});
  ASSERT_EQ(state.persisted.traces.size(), 2'000u);
  EXPECT_EQ(state.persisted.traces.front().id, 2u);
  EXPECT_EQ(state.persisted.traces.back().id, 2'001u);
}

TEST(UsageStats, CountsResultTracesPerRouteWithSaturatingSums) {
  // Builds a trace by hand, so the statistics are tested without a state. Tokens and duration stay
  // unset unless a case fills them in afterwards.
  auto result = [](std::string workspace, std::string status, std::optional<Provider> provider,
                   std::optional<std::string> model, std::optional<Task> task) {
    Trace trace;
    trace.workspace = std::move(workspace);
    trace.event = "RESULT";
    trace.status = TraceStatusText::from_text(status);
    trace.provider = provider;
    trace.model = std::move(model);
    trace.task = task;
    return trace;
  };
  std::vector<Trace> traces;
  traces.push_back(result("ws1", "GENERATED_UNVERIFIED", Provider::deepseek, "deepseek-v4-pro", Task::CODE));
  traces.back().duration_ms = 100;
  // The next trace of the same route adds 5 to this. The sum must stop at the largest value,
  // 18446744073709551615, and not wrap round to 4.
  traces.back().input_tokens = UINT64_MAX;
  traces.push_back(result("ws1", "FAILED", Provider::deepseek, "deepseek-v4-pro", Task::CODE));
  traces.back().duration_ms = 50;
  traces.back().input_tokens = 5;
  traces.back().output_tokens = 7;
  // A result without provider, model and task is still counted, under UNKNOWN/UNKNOWN/None, and a
  // cancelled one goes into the same count as a failed one.
  traces.push_back(result("ws1", "CANCELLED", std::nullopt, std::nullopt, std::nullopt));
  traces.push_back(result("ws1", "GENERATED_UNVERIFIED", Provider::groq, "openai/gpt-oss-20b", Task::HIGH_RISK));
  // Must be left out: the workspace has to match exactly, and ws10 merely begins with ws1.
  traces.push_back(result("ws10", "GENERATED_UNVERIFIED", Provider::qwen, "qwen3.7-flash", Task::CODE));
  traces.push_back(result("ws1", "GENERATED_UNVERIFIED", Provider::qwen, "qwen3.7-flash", Task::CODE));
  // Everything but the event would make this trace count for ws1. Changed to ROUTE, it must not
  // appear, so there is no qwen entry in the expected result.
  traces.back().event = "ROUTE";

  // The key joins provider, model and task with slashes. A model name may hold a slash of its own,
  // as in openai/gpt-oss-20b, so a key cannot be split safely by counting them. For deepseek the
  // two durations add up to 150, and the output tokens missing from the first trace count as 0.
  const auto expected = nlohmann::json::parse(R"json({
    "UNKNOWN/UNKNOWN/None": {"samples": 1, "generated_unverified": 0, "failed_or_cancelled": 1, "latency_sum_ms": 0,
      "reported_input_tokens": 0, "reported_output_tokens": 0, "cost_actual": "UNKNOWN_NOT_ATTESTED",
      "quality": "NOT_A_COMPARATIVE_BENCHMARK"},
    "deepseek/deepseek-v4-pro/Some(Code)": {"samples": 2, "generated_unverified": 1, "failed_or_cancelled": 1,
      "latency_sum_ms": 150, "reported_input_tokens": 18446744073709551615, "reported_output_tokens": 7,
      "cost_actual": "UNKNOWN_NOT_ATTESTED", "quality": "NOT_A_COMPARATIVE_BENCHMARK"},
    "groq/openai/gpt-oss-20b/Some(HighRisk)": {"samples": 1, "generated_unverified": 1, "failed_or_cancelled": 0,
      "latency_sum_ms": 0, "reported_input_tokens": 0, "reported_output_tokens": 0,
      "cost_actual": "UNKNOWN_NOT_ATTESTED", "quality": "NOT_A_COMPARATIVE_BENCHMARK"}
  })json");
  EXPECT_EQ(gateway_usage_stats(traces, "ws1"), expected);
  EXPECT_EQ(gateway_usage_stats(traces, "nobody"), nlohmann::json::object());
}

// The second trace fails on its status and the third on its workspace, so each condition is tested
// alone. A missing id finds nothing.
TEST(FindUnverifiedGeneratedTrace, MatchesIdWorkspaceAndStatus) {
  std::vector<Trace> traces(3);
  traces[0].id = 1, traces[0].workspace = "ws1", traces[0].status = TraceStatus::GENERATED_UNVERIFIED;
  traces[1].id = 2, traces[1].workspace = "ws1", traces[1].status = TraceStatus::FAILED;
  traces[2].id = 3, traces[2].workspace = "ws2", traces[2].status = TraceStatus::GENERATED_UNVERIFIED;
  // The result is a pointer to the element in the caller's vector and not to a copy, so it holds
  // just as long as that vector is left unchanged.
  EXPECT_EQ(find_unverified_generated_trace(traces, 1, "ws1"), &traces[0]);
  EXPECT_EQ(find_unverified_generated_trace(traces, 2, "ws1"), nullptr);
  EXPECT_EQ(find_unverified_generated_trace(traces, 3, "ws1"), nullptr);
  EXPECT_EQ(find_unverified_generated_trace(traces, std::nullopt, "ws1"), nullptr);
}

}  // namespace
}  // namespace kavro::gateway
