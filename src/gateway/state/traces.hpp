#pragma once
// The governance log: how every decision of the gateway is stamped and kept (newest 2,000),
// the lookup of a real result that feedback may rate, and the per-route usage statistics of a
// workspace.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/persisted.hpp"
#include "gateway/state/gateway_state.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kTraceLimit = 2'000;

// One decision or event to log.
struct TraceEvent {
  std::string_view workspace = {};
  std::string_view request_id = {};
  std::string_view event = {};
  TraceStatusText status = {};
  const RouteDecision* route = nullptr;  // provider, model, hash, reason, task and reservation
  const ProviderUsage* usage = nullptr;  // HTTP status and token counts (not the cache count)
  std::optional<std::uint64_t> duration_ms = std::nullopt;
  std::optional<std::string> evidence_hash = std::nullopt;
  bool truncated = false;  // the answer stopped at its token limit
};

// Appends the trace with the next sequence value as its id, the workspace's stored policy
// version (0 without one), the state clock's time and origin "REAL_LOCAL_EVENT"; a full log
// drops its oldest trace. Returns the id. Does not save; called under the state's lock.
std::uint64_t gateway_trace_record(GatewayState& state, const TraceEvent& event);

// The trace `trace_id` of `workspace` whose status is "GENERATED_UNVERIFIED": a real provider
// result delivered unverified. Nothing when the id is absent or no trace fits.
const Trace* find_unverified_generated_trace(std::span<const Trace> traces, std::optional<std::uint64_t> trace_id,
                                             std::string_view workspace);

// The workspace's "RESULT" traces counted per route "provider/model/Some(Task)" (UNKNOWN and
// None for what a trace lacks): samples, generated_unverified, failed_or_cancelled,
// latency_sum_ms, reported_input_tokens and reported_output_tokens (sums that stop at the
// largest 64-bit value), with "cost_actual" "UNKNOWN_NOT_ATTESTED" and "quality"
// "NOT_A_COMPARATIVE_BENCHMARK". Keys in byte order.
nlohmann::json gateway_usage_stats(std::span<const Trace> traces, std::string_view workspace);

}  // namespace kavro::gateway
