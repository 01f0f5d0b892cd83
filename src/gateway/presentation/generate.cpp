#include "common/cancel_flag.hpp"
#include "gateway/presentation/generate.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "gateway/adapters/provider_outcome.hpp"
#include "gateway/adapters/structured_output.hpp"
#include "gateway/governance/generation_prompt.hpp"
#include "gateway/router/classify.hpp"
#include "gateway/router/route_selection.hpp"
#include "common/identifier.hpp"
#include "common/secret_detector.hpp"
#include "gateway/state/inference_consent.hpp"
#include "gateway/state/traces.hpp"
#include "gateway/state/workspace_attachment.hpp"
#include "records/message_role.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::uint64_t now_seconds(const GatewayState& state) { return gateway_now_ms(state) / 1000; }

// Records a preflight refusal and saves; the save's code replaces the refusal's.
std::string preflight_refusal(GatewayState& state, const Request& request, std::string code) {
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kPreflight,
                               .status = code});
  if (auto saved = gateway_state_save(state); !saved) return saved.error();
  return code;
}

std::vector<RouteCandidate> route_candidates(const std::vector<CapturedCandidate>& captured) {
  std::vector<RouteCandidate> out;
  out.reserve(captured.size());
  for (const auto& c : captured) out.push_back({&c.model, c.listed});
  return out;
}

std::vector<CapturedCandidate> capture_candidates(const GatewayState& state) {
  std::vector<CapturedCandidate> out;
  for (const Model& model : state.models) {
    bool listed = false;
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      listed = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    out.push_back({model, listed});
  }
  return out;
}

std::uint64_t since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool flag_set(const std::shared_ptr<std::atomic<bool>>& flag) { return flag && flag->load(); }

}  // namespace

json route_message(const Request& request, const RouteDecision& route) {
  return json{{"decision", route_decision_write_json(route)},
              {"origin", "REAL_LOCAL_EVENT"},
              {"request_id", request.request_id},
              {"type", "route"}};
}

json delta_message(const Request& request, std::string_view text) {
  return json{{"request_id", request.request_id},
              {"text", text},
              {"type", "delta"},
              {"verification", "UNVERIFIED_MODEL_CONTENT"}};
}

std::expected<void, std::string> validate_gateway_request(const Request& request) {
  const bool ok = common::is_safe_identifier(request.workspace) && common::is_safe_identifier(request.session) &&
                  common::is_safe_identifier(request.request_id) && request.message.size() <= kGatewayMessageLimit &&
                  common::is_valid_utf8(request.message) &&
                  !common::trim_unicode_whitespace(request.message).empty() &&
                  !common::contains_secret_like_text(request.message) &&
                  (request.mode == kModeAutomatic || request.mode == kModeLocal || request.mode == kModeManual) &&
                  (request.kind == kKindSimpleAnswer || request.kind == kKindFlow || request.kind == kKindBlueprint);
  if (!ok) return std::unexpected("GATEWAY_REQUEST_DENIED");
  return {};
}

std::expected<json, std::string> gateway_generate(SharedGatewayState& shared, local::LocalState* local,
                                                  const Request& request, const std::optional<std::string>& locale,
                                                  ChannelSend channel, const GenerateServices& services) {
  if (auto valid = validate_gateway_request(request); !valid) return std::unexpected(valid.error());
  std::string attachment;
  if (request.file) {
    if (!request.root_id) return std::unexpected("ROOT_PERMISSION_REQUIRED");
    if (local == nullptr) return std::unexpected("WORKSPACE_NOT_AUTHORIZED");
  }
  if (local != nullptr) {
    auto read = gateway_require_workspace_root(*local, request);
    if (!read) return std::unexpected(read.error());
    attachment = std::move(*read);
  }
  if (attachment.size() > kAttachmentTextLimit) return std::unexpected("ATTACHMENT_CONTEXT_LIMIT");
  auto cancel = common::make_cancel_flag();

  DispatchJob job;
  {
    auto lock = shared.lock();
    if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
    GatewayState& state = *lock;
    if (auto valid = gateway_state_require_valid(state); !valid) return std::unexpected(valid.error());
    bool busy = state.active_requests.size() >= kActiveRequestLimit ||
                state.active_requests.contains(request.request_id);
    for (const Trace& trace : state.persisted.traces) {
      if (busy) break;
      busy = trace.workspace == request.workspace && trace.request_id == request.request_id;
    }
    for (const auto& [id, active] : state.active_requests) busy = busy || active.workspace == request.workspace;
    // A workspace whose memory-delete question is open takes no request either.
    busy = busy || workspace_request_active(state, request.workspace);
    if (busy) return std::unexpected("REQUEST_ALREADY_ACTIVE_OR_LIMIT");

    auto policy = state.persisted.policies.find(request.workspace);
    if (policy == state.persisted.policies.end()) {
      return std::unexpected(
          preflight_refusal(state, request, std::string(trace_status::kNativeWorkspacePolicyRequired)));
    }
    job.policy = policy->second;
    job.messages = gateway_build_generation_prompt(state.persisted, request, attachment);
    const std::uint64_t input = prompt_input_bytes(job.messages);
    if (input > kContextInputCap) return std::unexpected("CONTEXT_LIMIT");

    job.candidates = capture_candidates(state);
    for (const auto& [provider, ids] : state.connections) job.connected_providers.push_back(provider);
    auto candidates = route_candidates(job.candidates);
    RouteSelectionInputs inputs{.candidates = candidates,
                                .connected = job.connected_providers,
                                .policy = &job.policy,
                                .request = &request,
                                .input_bytes = input,
                                .evaluations = state.persisted.evaluations,
                                .now = now_seconds(state),
                                .excluded = {}};
    auto route = select_route(inputs);
    if (!route) return std::unexpected(preflight_refusal(state, request, route.error()));
    for (const auto& [id, active] : state.active_requests) {
      if (active.provider == route->provider) return std::unexpected("PROVIDER_REQUEST_ACTIVE");
    }
    state.active_requests[request.request_id] = ActiveRequest{request.workspace, route->provider, cancel};
    job.route = std::move(*route);
  }

  job.request = request;
  job.locale = locale;
  job.channel = std::move(channel);
  job.cancel = cancel;

  std::optional<std::expected<json, std::string>> outcome;
  bool ran = services.run_blocking && services.run_blocking([&] {
    outcome = gateway_dispatch_worker(shared, std::move(job), services);
  });
  {
    // The entry goes whatever the worker did (a poisoned lock included), so the workspace and
    // the provider are never left blocked until a restart.
    auto lock = shared.lock();
    lock->active_requests.erase(request.request_id);
  }
  if (!ran || !outcome) return std::unexpected("GATEWAY_WORKER_FAILED");
  return std::move(*outcome);
}

std::expected<json, std::string> gateway_dispatch_worker(SharedGatewayState& shared, DispatchJob job,
                                                         const GenerateServices& services) {
  const Clock::time_point start = Clock::now();
  const Request& request = job.request;
  RouteDecision current = job.route;
  bool fallback_taken = false;
  std::vector<std::string> tried;
  std::expected<StructuredReply, std::string> outcome = std::unexpected(std::string());
  bool truncated = false;  // the delivered answer stopped at its token limit

  auto send = [&](const json& message) {
    if (job.channel) job.channel(message);
  };

  for (;;) {  // one route attempt per turn
    send(route_message(request, current));
    bool streamed = false;
    std::uint64_t prior = 0;
    {
      auto lock = shared.lock();
      if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
      if (auto valid = gateway_state_require_valid(*lock); !valid) return std::unexpected(valid.error());
      prior = prior_inference_approvals(lock->persisted, current.provider);
    }
    const std::uint64_t input = prompt_input_bytes(job.messages);
    bool sensitive = false;
    for (const ChatMessage& m : job.messages) sensitive = sensitive || common::contains_secret_like_text(m.content);
    if (sensitive) {
      outcome = std::unexpected("SENSITIVE_CONTEXT_BLOCKED");
      break;
    }
    if (auto consent = gateway_ask_inference_consent(current, input, prior, request.file, job.locale, services.confirm);
        !consent) {
      outcome = std::unexpected(consent.error());
      break;
    }

    std::optional<std::string> key;
    {
      auto lock = shared.lock();
      if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
      GatewayState& state = *lock;
      auto listed = state.connections.find(current.provider);
      if (listed == state.connections.end() ||
          std::ranges::find(listed->second, current.model) == listed->second.end()) {
        outcome = std::unexpected("MODEL_DISCONNECTED_BEFORE_DISPATCH");
        break;
      }
      if (flag_set(job.cancel)) {
        outcome = std::unexpected("CANCELLED");
        break;
      }
      auto policy = state.persisted.policies.find(request.workspace);
      if (policy == state.persisted.policies.end()) return std::unexpected("POLICY_REQUIRED");
      if (policy->second.version != job.policy.version) {
        outcome = std::unexpected("POLICY_CHANGED_BEFORE_DISPATCH");
        break;
      }
      const Model* model = nullptr;
      for (const Model& m : state.models) {
        if (m.provider == current.provider && m.model_id == current.model) {
          model = &m;
          break;
        }
      }
      if (model == nullptr) return std::unexpected(std::string(provider_outcome::kModelUnavailable));
      auto cost = recheck_route_gates(*model, &policy->second, current.task, input, true, now_seconds(state));
      if (!cost) return std::unexpected(cost.error());
      if (*cost != current.reservation_micro_usd) {
        outcome = std::unexpected("RESERVATION_CHANGED_REQUIRES_NEW_CONSENT");
        break;
      }
      if (auto approved = gateway_approve_one_call_route(state, request, current); !approved) {
        return std::unexpected(approved.error());
      }
      if (auto found = state.session_credentials.find(current.provider); found != state.session_credentials.end()) {
        key = found->second;
      }
      if (auto active = state.active_requests.find(request.request_id); active != state.active_requests.end()) {
        active->second.provider = current.provider;
      }
    }

    auto reply = prepare_adapter(
        current.provider, current.model, key, job.messages, job.cancel,
        [&](std::string_view text) {
          streamed = true;
          send(delta_message(request, text));
        },
        services.endpoints);
    if (key) std::fill(key->begin(), key->end(), '\0');
    if (reply) {
      outcome = provider_structured_output_parse(request.kind, reply->content, reply->usage);
      truncated = reply->truncated;
      break;
    }

    // The provider failed: trace it, and perhaps take the one fallback.
    auto lock = shared.lock();
    if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
    GatewayState& state = *lock;
    gateway_trace_record(state, {.workspace = request.workspace,
                                 .request_id = request.request_id,
                                 .event = trace_event::kProviderError,
                                 .status = reply.error(),
                                 .route = &current,
                                 .duration_ms = since(start)});
    if (auto saved = gateway_state_save(state); !saved) return std::unexpected(saved.error());
    const std::string& code = reply.error();
    const bool retriable = code == provider_outcome::kRateLimit || code == provider_outcome::kModelUnavailable ||
                           code == provider_outcome::kTemporaryProviderFailure;
    if (fallback_taken || flag_set(job.cancel) || streamed || !job.policy.allow_fallback || !retriable) {
      outcome = std::unexpected(code);
      break;
    }
    tried.push_back(current.model);
    auto policy = state.persisted.policies.find(request.workspace);
    if (policy == state.persisted.policies.end()) return std::unexpected("POLICY_REQUIRED");
    Policy live = policy->second;
    auto candidates = route_candidates(job.candidates);
    RouteSelectionInputs inputs{.candidates = candidates,
                                .connected = job.connected_providers,
                                .policy = &live,
                                .request = &request,
                                .input_bytes = input,
                                .evaluations = state.persisted.evaluations,
                                .now = now_seconds(state),
                                .excluded = tried};
    auto fallback = select_route(inputs);
    if (!fallback) {
      outcome = std::unexpected(code);
      break;
    }
    gateway_trace_record(state, {.workspace = request.workspace,
                                 .request_id = request.request_id,
                                 .event = trace_event::kFallback,
                                 .status = trace_status::kAwaitingConsent,
                                 .route = &*fallback});
    if (auto saved = gateway_state_save(state); !saved) return std::unexpected(saved.error());
    current = std::move(*fallback);
    fallback_taken = true;
  }

  // The end of the request.
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
  GatewayState& state = *lock;
  state.active_requests.erase(request.request_id);
  const bool cancelled = flag_set(job.cancel);
  if (!outcome) {
    gateway_trace_record(state, {.workspace = request.workspace,
                                 .request_id = request.request_id,
                                 .event = trace_event::kResult,
                                 .status = cancelled ? trace_status::kCancelled : trace_status::kFailed,
                                 .route = &current,
                                 .duration_ms = since(start)});
    if (auto saved = gateway_state_save(state); !saved) return std::unexpected(saved.error());
    return std::unexpected(outcome.error());
  }
  if (cancelled) {
    gateway_trace_record(state, {.workspace = request.workspace,
                                 .request_id = request.request_id,
                                 .event = trace_event::kResult,
                                 .status = trace_status::kCancelled,
                                 .route = &current,
                                 .usage = &outcome->usage});
    if (auto saved = gateway_state_save(state); !saved) return std::unexpected(saved.error());
    return std::unexpected("CANCELLED");
  }
  const std::string digest = common::sha256_hex(outcome->content);
  const std::uint64_t duration = since(start);
  const std::uint64_t trace_id = gateway_trace_record(state, {.workspace = request.workspace,
                                                              .request_id = request.request_id,
                                                              .event = trace_event::kResult,
                                                              .status = trace_status::kGeneratedUnverified,
                                                              .route = &current,
                                                              .usage = &outcome->usage,
                                                              .duration_ms = duration,
                                                              .evidence_hash = digest,
                                                              .truncated = truncated});
  auto& history = state.persisted.history[request.workspace + ":" + request.session];
  history.push_back({std::string(records::message_role::kUser), request.message});
  history.push_back({std::string(records::message_role::kAssistant), outcome->content});
  if (history.size() > kHistoryLimit) history.erase(history.begin(), history.end() - kHistoryLimit);
  if (auto saved = gateway_state_save(state); !saved) return std::unexpected(saved.error());
  json result{{"content", outcome->content},
              {"content_sha256", digest},
              {"cost_actual", "UNKNOWN_PROVIDER_CHARGE_NOT_ATTESTED"},
              {"cost_reserved_micro_usd", current.reservation_micro_usd},
              {"decision", route_decision_write_json(current)},
              {"duration_ms", duration},
              {"format_valid", outcome->format_valid},
              {"mission_status", "NOT_EXECUTED"},
              {"origin", "REAL_PROVIDER_RESPONSE"},
              {"structured", outcome->structured.get()},
              {"trace_id", trace_id},
              {"usage", provider_usage_write_json(outcome->usage)},
              {"verification", "GENERATED_UNVERIFIED"}};
  if (truncated) result["truncated"] = true;
  return result;
}

}  // namespace kavro::gateway
