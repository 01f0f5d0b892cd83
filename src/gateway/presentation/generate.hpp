#pragma once
// `gateway_generate`: one governed generation. The command checks the request, reads its
// attachment, runs the preflight under the state's lock (registry limits, policy, prompt,
// context size, route), registers the request, and hands a dispatch job to the worker, which
// asks the person for that one call, reserves its cost, streams the provider's answer to the
// channel, may try one fallback route, and records every step as a trace.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/adapters/provider_client.hpp"
#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "common/confirm_dialog.hpp"
#include "gateway/state/gateway_state.hpp"
#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::local {
struct LocalState;
}

namespace kavro::gateway {

inline constexpr std::size_t kGatewayMessageLimit = 16'000;
inline constexpr std::size_t kAttachmentTextLimit = 32'000;
inline constexpr std::size_t kActiveRequestLimit = 2;
inline constexpr std::size_t kHistoryLimit = 40;

// Sends one message on the call's channel; a failed send is ignored.
using ChannelSend = std::function<void(const nlohmann::json& message)>;

// A candidate model as captured at preflight, with whether its provider listed it.
struct CapturedCandidate {
  Model model;
  bool listed = false;
};

// What the worker owns for one request.
struct DispatchJob {
  RouteDecision route;
  Request request;
  std::vector<ChatMessage> messages;
  Policy policy;  // as at preflight
  std::vector<CapturedCandidate> candidates;
  std::vector<Provider> connected_providers;
  std::optional<std::string> locale;
  ChannelSend channel;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// What the command needs from outside.
struct GenerateServices {
  common::ConfirmDialog confirm;          // the one-call question (asked from the worker's thread)
  ProviderEndpoints endpoints;    // test builds only: the host map
  BlockingRunner run_blocking;    // the worker's thread
};

// The `mission_status` of a generation: a governed answer never runs a mission.
KAVRO_ENUM(GenerationMissionStatus, NOT_EXECUTED);

// A delivered generation: the answer and its hash, the route taken and what it reserved and
// consumed, the structured document of a FLOW or BLUEPRINT (null for a plain answer), its trace,
// and `truncated` true for an answer cut at its token limit (absent otherwise).
struct GenerationResult {
  std::string content;
  std::string content_sha256;
  std::string cost_actual{"UNKNOWN_PROVIDER_CHARGE_NOT_ATTESTED"};
  std::uint64_t cost_reserved_micro_usd = 0;
  RouteDecision decision;
  std::uint64_t duration_ms = 0;
  bool format_valid = false;
  GenerationMissionStatus mission_status = GenerationMissionStatus::NOT_EXECUTED;
  std::string origin{"REAL_PROVIDER_RESPONSE"};
  records::JsonValue structured;
  std::uint64_t trace_id = 0;
  std::optional<bool> truncated;
  ProviderUsage usage;
  std::string verification{"GENERATED_UNVERIFIED"};
};
const records::RecordTable& record_table(std::type_identity<GenerationResult>);

// The route and delta messages.
nlohmann::json route_message(const Request& request, const RouteDecision& route);
nlohmann::json delta_message(const Request& request, std::string_view text);

// Step 1 of the preflight: "GATEWAY_REQUEST_DENIED" unless the ids are safe identifiers, the
// message is 1 to 16,000 bytes holding more than white space and nothing secret-like, and
// the mode and kind are known.
std::expected<void, GatewayFailure> validate_gateway_request(const Request& request);

// The whole command. Result: the generation result, or one code.
std::expected<GenerationResult, GatewayFailure> gateway_generate(SharedGatewayState& shared, local::LocalState* local,
                                                                 const Request& request,
                                                                 const std::optional<std::string>& locale,
                                                                 ChannelSend channel, const GenerateServices& services);

// The worker: from the preflight's job to the generation result or one code.
std::expected<GenerationResult, GatewayFailure> gateway_dispatch_worker(SharedGatewayState& shared, DispatchJob job,
                                                                        const GenerateServices& services);

}  // namespace kavro::gateway
