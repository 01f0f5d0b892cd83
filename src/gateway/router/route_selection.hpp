#pragma once
// Which model may answer a gateway request, and why: fourteen gates per model under the
// workspace's policy, a cost estimate in micro-USD, a score of the eligible models by task
// fit, cost and the user's explicit feedback, and the re-check just before dispatch. Pure
// computations over what the caller passes (read under the gateway state's lock); nothing
// here changes state or reserves anything.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "gateway/governance/catalog.hpp"
#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/gateway_error.hpp"
#include "gateway/governance/memory_records.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"

namespace kavro::gateway {

// The largest input the CONTEXT gate passes, in bytes.
inline constexpr std::uint64_t kContextInputCap = 8'192;
// Added to the input (counted one token per byte) for the context and price ceilings.
inline constexpr std::uint64_t kContextMargin = 2'048;
// The output priced by the PRICE gate, and `output_max_tokens` of every decision.
inline constexpr std::uint64_t kOutputAllowanceTokens = 512;
inline constexpr std::string_view kRouteReason =
    "PROVISIONAL_TASK_FIT_COST_AND_WORKSPACE_FEEDBACK; NOT_BEST_MODEL_BENCHMARK";

// A model the state holds, with whether its connected account listed it.
struct RouteCandidate {
  const Model* model = nullptr;
  bool listed = false;
};

struct RouteSelectionInputs {
  std::span<const RouteCandidate> candidates;  // in the state's order
  std::span<const Provider> connected;         // providers with a live connection
  const Policy* policy = nullptr;              // the workspace's policy (callers refuse earlier without one)
  const Request* request = nullptr;            // workspace, message, mode, manual_model
  std::uint64_t input_bytes = 0;
  std::span<const Evaluation> evaluations;     // all of the state's, in stored order
  std::uint64_t now = 0;                       // Unix seconds
  std::span<const std::string> excluded;       // model ids that failed in this request
};

// The gates of `model` for a request of `task` under `policy` (the default local policy of
// the empty workspace when none is given, recorded as not approved). Never fails.
PolicyDecision evaluate_gates(const Model& model, const Policy* policy, Task task, std::uint64_t input_bytes,
                              bool connected, bool listed, std::uint64_t now);

// True when no gate other than FREE_QUOTA, RATE_LIMIT and CONSENT failed or is unknown.
bool policy_eligible(const PolicyDecision& decision);

// The best eligible candidate as a route stamped with the policy's hash, or:
//   "WORKSPACE_POLICY_MISMATCH"   the request's workspace is not the policy's
//   "GATEWAY_REQUEST_DENIED"      the mode is none of "automatic", "local", "manual"
//   "PRICE_UNKNOWN"               an eligible candidate without an estimate (cannot arise)
//   "MODEL_ELIGIBILITY_REJECTED: provider/model: CODE,CODE; ..."   no candidate is eligible;
//                                 the codes of each considered model's blocking gates
//   "MODEL_ID_NOT_REGISTERED"     manual mode, and no candidate to diagnose
//   "NO_CONNECTED_POLICY_ELIGIBLE_MODELS"  otherwise, no candidate to diagnose
std::expected<RouteDecision, GatewayFailure> select_route(const RouteSelectionInputs& inputs);

// The gates again just before dispatch (`ready` standing for both connected and listed):
// the estimated cost, or the dispatch code of the first blocking gate ("MODEL_NOT_CONNECTED",
// "PROVIDER_DENIED", "REGION_DENIED", "PRIVACY_DENIED", "CAPABILITY_UNKNOWN",
// "NO_AUTHORIZED_BUDGET", or the gate's own code such as "CONTEXT_LIMIT"), or "PRICE_UNKNOWN".
std::expected<std::uint64_t, GatewayFailure> recheck_route_gates(const Model& model, const Policy* policy, Task task,
                                                              std::uint64_t input_bytes, bool ready,
                                                              std::uint64_t now);

}  // namespace kavro::gateway
