/*
 * Writes gateway events into the persisted trace log and reads that log back, once to find a
 * result by id and once to total results per route. Recording changes the shared state, while both
 * readers work on a span the caller passes in. The statistics seed a route's counters before
 * adding to them, because the adding helper needs the number to exist already.
 */
#include "gateway/state/traces.hpp"

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"

namespace kavro::gateway {
namespace {

using common::saturating_add;

// The key must already hold a number: indexing a missing key inserts null, and reading null as an
// integer throws.
void add_to(nlohmann::json& entry, const char* key, std::uint64_t amount) {
  auto& value = entry[key];
  value = saturating_add(value.get<std::uint64_t>(), amount);
}

// A trace recorded without a route gives "UNKNOWN/UNKNOWN/None", so such results still share one
// entry.
std::string stats_key(const Trace& trace) {
  std::string key(trace.provider ? provider_name(*trace.provider) : "UNKNOWN");
  key.push_back('/');
  key.append(trace.model ? *trace.model : "UNKNOWN");
  key.push_back('/');
  if (trace.task) {
    key.append("Some(").append(task_display_name(*trace.task)).push_back(')');
  } else {
    key.append("None");
  }
  return key;
}

}  // namespace

// Ids come from the persisted sequence and not from the log's size, so dropping old traces never
// makes an id repeat.
std::uint64_t gateway_trace_record(GatewayState& state, const TraceEvent& event) {
  Persisted& persisted = state.persisted;
  const std::uint64_t id = ++persisted.sequence;
  Trace trace;
  trace.id = id;
  trace.workspace = std::string(event.workspace);
  trace.request_id = std::string(event.request_id);
  trace.timestamp_ms = gateway_now_ms(state);
  trace.event = std::string(event.event);
  trace.status = event.status;
  // The version is copied in at recording time, so a later policy change leaves older traces as
  // they were.
  if (const auto policy = persisted.policies.find(trace.workspace); policy != persisted.policies.end()) {
    trace.policy_version = policy->second.version;
  }
  if (event.route != nullptr) {
    trace.provider = event.route->provider;
    trace.model = event.route->model;
    trace.policy_hash = event.route->policy_hash;
    trace.route_reason = event.route->reason;
    trace.task = event.route->task;
    trace.reservation_micro_usd = event.route->reservation_micro_usd;
  }
  if (event.usage != nullptr) {
    trace.http_status = event.usage->http_status;
    trace.input_tokens = event.usage->input_tokens;
    trace.output_tokens = event.usage->output_tokens;
  }
  trace.duration_ms = event.duration_ms;
  trace.evidence_hash = event.evidence_hash;
  if (event.truncated) trace.truncated = true;
  trace.origin = std::string(kTraceOrigin);
  // Fullness is measured before the push: at 2,000 entries the push makes 2,001 and the erase at
  // the front brings it back to 2,000, oldest first.
  const bool full = persisted.traces.size() >= kTraceLimit;
  persisted.traces.push_back(std::move(trace));
  if (full) persisted.traces.erase(persisted.traces.begin());
  return id;
}

// The pointer aims into the caller's span, so it must not be used after the underlying log
// changes, for instance by recording another trace.
const Trace* find_unverified_generated_trace(std::span<const Trace> traces, std::optional<std::uint64_t> trace_id,
                                             std::string_view workspace) {
  if (!trace_id) return nullptr;
  for (const auto& trace : traces) {
    if (trace.id == *trace_id && trace.workspace == workspace && trace.status == TraceStatus::GENERATED_UNVERIFIED) {
      return &trace;
    }
  }
  return nullptr;
}

nlohmann::json gateway_usage_stats(std::span<const Trace> traces, std::string_view workspace) {
  nlohmann::json stats = nlohmann::json::object();
  for (const auto& trace : traces) {
    if (trace.workspace != workspace || trace.event != trace_event::kResult) continue;
    // An existing entry is left untouched by emplace; `created` is true only for a route's first
    // result.
    auto [entry, created] = stats.emplace(stats_key(trace), nlohmann::json::object());
    auto& counts = *entry;
    if (created) {
      for (const char* key : {"samples", "generated_unverified", "failed_or_cancelled", "latency_sum_ms",
                              "reported_input_tokens", "reported_output_tokens"}) {
        counts[key] = std::uint64_t{0};
      }
      counts["cost_actual"] = "UNKNOWN_NOT_ATTESTED";
      counts["quality"] = "NOT_A_COMPARATIVE_BENCHMARK";
    }
    add_to(counts, "samples", 1);
    // Any other status counts as failed, so the two counters add up to samples.
    add_to(counts, trace.status == TraceStatus::GENERATED_UNVERIFIED ? "generated_unverified" : "failed_or_cancelled", 1);
    // Absent values add nothing although the sample counts: results of 100 ms and of unknown
    // duration give samples 2 and latency_sum_ms 100.
    if (trace.duration_ms) add_to(counts, "latency_sum_ms", *trace.duration_ms);
    if (trace.input_tokens) add_to(counts, "reported_input_tokens", *trace.input_tokens);
    if (trace.output_tokens) add_to(counts, "reported_output_tokens", *trace.output_tokens);
  }
  return stats;
}

}  // namespace kavro::gateway
