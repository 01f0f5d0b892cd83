/*
 * Takes one request from its first checks to a traced and saved answer. gateway_generate admits it
 * under the state lock, chooses a route and fills a job, and the worker then announces the route,
 * asks consent, approves the call and makes it, with at most one fallback. The lock is taken for
 * short steps and let go while the consent box is open or the provider answers, so what was
 * captured at the start is checked again before approval. A cancel flag, shared by the job and the
 * active entry, carries a cancellation into the worker.
 */
#include "common/cancel_flag.hpp"
#include "gateway/presentation/generate.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "gateway/adapters/structured_output.hpp"
#include "records/record_table.hpp"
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

// Whole seconds, rounded down: 1999 ms gives 1. Route selection and the gate check both take their
// time from here.
std::uint64_t now_seconds(const GatewayState& state) { return gateway_now_ms(state) / 1000; }

// Records a preflight refusal and saves; the save's code replaces the refusal's.
GatewayFailure preflight_refusal(GatewayState& state, const Request& request, GatewayFailure code) {
  // The caller must already hold the state lock.
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kPreflight,
                               .status = trace_status_of(code)});
  if (auto saved = gateway_state_save(state); !saved) return saved.error();
  return code;
}

// Each result points at a model inside `captured`, so that vector must stay alive and must not be
// resized while the candidates are in use.
std::vector<RouteCandidate> route_candidates(const std::vector<CapturedCandidate>& captured) {
  std::vector<RouteCandidate> out;
  out.reserve(captured.size());
  for (const auto& c : captured) out.push_back({&c.model, c.listed});
  return out;
}

// Copies the models, so the worker can choose a fallback later without depending on what the
// state's list has become by then. Models that are not listed are captured too, with the flag
// false.
std::vector<CapturedCandidate> capture_candidates(const GatewayState& state) {
  std::vector<CapturedCandidate> out;
  for (const Model& model : state.models) {
    bool listed = false;
    // A provider with no connection leaves the flag false for all its models.
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      listed = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    out.push_back({model, listed});
  }
  return out;
}

// The steady clock does not go backwards, so a change of the system time cannot turn the
// difference negative and the cast into a huge number.
std::uint64_t since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A null flag counts as not cancelled.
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

// Every failed test gives the same code, so the caller cannot tell which one it was. The message
// is measured in bytes, not characters: "é" counts as two. The UTF-8 test stands before the
// trimming and the secret search, which therefore run on valid text. The optional fields are not
// looked at here.
std::expected<void, GatewayFailure> validate_gateway_request(const Request& request) {
  const bool ok = common::is_safe_identifier(request.workspace) && common::is_safe_identifier(request.session) &&
                  common::is_safe_identifier(request.request_id) && request.message.size() <= kGatewayMessageLimit &&
                  common::is_valid_utf8(request.message) &&
                  !common::trim_unicode_whitespace(request.message).empty() &&
                  !common::contains_secret_like_text(request.message) &&
                  (request.mode == kModeAutomatic || request.mode == kModeLocal || request.mode == kModeManual) &&
                  (request.kind == kKindSimpleAnswer || request.kind == kKindFlow || request.kind == kKindBlueprint);
  if (!ok) return std::unexpected(GatewayError::GATEWAY_REQUEST_DENIED);
  return {};
}

const records::RecordTable& record_table(std::type_identity<GenerationResult>) {
  using namespace records;
  // `truncated` is the one key that may be missing from the written result; it appears when the
  // answer was cut.
  static const RecordTable table("GenerationResult", refuse_undeclared, {
      required<&GenerationResult::content>("content"),
      required<&GenerationResult::content_sha256>("content_sha256"),
      required<&GenerationResult::cost_actual>("cost_actual"),
      required<&GenerationResult::cost_reserved_micro_usd>("cost_reserved_micro_usd"),
      required<&GenerationResult::decision>("decision"),
      required<&GenerationResult::duration_ms>("duration_ms"),
      required<&GenerationResult::format_valid>("format_valid"),
      required<&GenerationResult::mission_status>("mission_status"),
      required<&GenerationResult::origin>("origin"),
      required<&GenerationResult::structured>("structured"),
      required<&GenerationResult::trace_id>("trace_id"),
      omitted_when_absent<&GenerationResult::truncated>("truncated"),
      required<&GenerationResult::usage>("usage"),
      required<&GenerationResult::verification>("verification"),
  });
  return table;
}

// Works in three stages. The first checks the request and reads the attachment without the gateway
// lock; the second, under the lock, decides whether the request may run and registers it; the
// third runs the worker with the lock released and clears the entry afterwards. It does not return
// before the worker is done.
std::expected<GenerationResult, GatewayFailure> gateway_generate(SharedGatewayState& shared, local::LocalState* local,
                                                              const Request& request,
                                                              const std::optional<std::string>& locale,
                                                              ChannelSend channel, const GenerateServices& services) {
  KAVRO_TRY(validate_gateway_request(request));
  std::string attachment;
  if (request.file) {
    // A named file needs both a root and the local state, and both are tested before anything is
    // read.
    if (!request.root_id) return std::unexpected(GatewayError::ROOT_PERMISSION_REQUIRED);
    if (local == nullptr) return std::unexpected(GatewayError::WORKSPACE_NOT_AUTHORIZED);
  }
  if (local != nullptr) {
    // Runs whenever local state is given, with or without a file, so its refusal can also end a
    // request that attaches nothing.
    auto read = KAVRO_TRY(gateway_require_workspace_root(*local, request));
    attachment = std::move(read);
  }
  // Counted in bytes, and settled before the lock is taken.
  if (attachment.size() > kAttachmentTextLimit) return std::unexpected(GatewayError::ATTACHMENT_CONTEXT_LIMIT);
  auto cancel = common::make_cancel_flag();

  DispatchJob job;
  {
    auto lock = shared.lock();
    if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
    GatewayState& state = *lock;
    KAVRO_TRY(gateway_state_require_valid(state));
    // At the limit a new request is already refused. This test and the ones below share one code,
    // so they are gathered in `busy` and answered together.
    bool busy = state.active_requests.size() >= kActiveRequestLimit ||
                state.active_requests.contains(request.request_id);
    // An id counts as used once a trace of the same workspace carries it, even if that request
    // ended long ago. The same id in another workspace's traces does not count.
    for (const Trace& trace : state.persisted.traces) {
      if (busy) break;
      busy = trace.workspace == request.workspace && trace.request_id == request.request_id;
    }
    // One running request per workspace, whatever its id or session.
    for (const auto& [id, active] : state.active_requests) busy = busy || active.workspace == request.workspace;
    // A workspace whose memory-delete question is open takes no request either.
    busy = busy || workspace_request_active(state, request.workspace);
    if (busy) return std::unexpected(GatewayError::REQUEST_ALREADY_ACTIVE_OR_LIMIT);

    auto policy = state.persisted.policies.find(request.workspace);
    if (policy == state.persisted.policies.end()) {
      // A missing policy and a failed route choice are the two refusals traced in this block. The
      // busy, context and provider refusals return without a trace.
      return std::unexpected(preflight_refusal(state, request, GatewayError::NATIVE_WORKSPACE_POLICY_REQUIRED));
    }
    // A copy, whose version is compared with the stored policy just before the call to notice a
    // change made in between.
    job.policy = policy->second;
    job.messages = gateway_build_generation_prompt(state.persisted, request, attachment);
    // The size of the whole prompt, history and attachment included, and not just of the message.
    const std::uint64_t input = prompt_input_bytes(job.messages);
    if (input > kContextInputCap) return std::unexpected(GatewayError::CONTEXT_LIMIT);

    job.candidates = capture_candidates(state);
    for (const auto& [provider, ids] : state.connections) job.connected_providers.push_back(provider);
    auto candidates = route_candidates(job.candidates);
    // Borrows the candidates, the job's policy and the request, so the selection has to run before
    // the job is moved away.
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
    // One running request per provider. It is tested against the route just chosen, and a busy
    // provider refuses the request instead of sending it to the next best route.
    for (const auto& [id, active] : state.active_requests) {
      if (active.provider == route->provider) return std::unexpected(GatewayError::PROVIDER_REQUEST_ACTIVE);
    }
    // Registered under the same lock as the tests above; if the lock were released in between, two
    // requests for one workspace could both pass. The entry shares the cancel flag with the job,
    // so setting it here reaches the worker. The provider is read before the route is moved on the
    // next line.
    state.active_requests[request.request_id] = ActiveRequest{request.workspace, route->provider, cancel};
    job.route = std::move(*route);
  }

  // Copied, since the id is still needed for the clean-up after the job has been moved into the
  // worker.
  job.request = request;
  job.locale = locale;
  job.channel = std::move(channel);
  job.cancel = cancel;

  // Stays empty unless the worker returned, which tells a worker that never finished from one that
  // ended with a code.
  std::optional<std::expected<GenerationResult, GatewayFailure>> outcome;
  // An empty run_blocking counts as not run. The lambda refers to variables of this function, so
  // run_blocking must not return before the lambda has ended.
  bool ran = services.run_blocking && services.run_blocking([&] {
    outcome = gateway_dispatch_worker(shared, std::move(job), services);
  });
  {
    // The entry goes whatever the worker did (a poisoned lock included), so the workspace and
    // the provider are never left blocked until a restart.
    auto lock = shared.lock();
    // Usually the worker has removed the entry already, and erasing a missing key does nothing.
    lock->active_requests.erase(request.request_id);
  }
  if (!ran || !outcome) return std::unexpected(GatewayError::GATEWAY_WORKER_FAILED);
  return std::move(*outcome);
}

namespace {

// The request's outcome: the structured answer, or the code it ended with (traced as its result).
using Outcome = std::expected<StructuredReply, GatewayFailure>;

// A step of the worker: its outer error ends the worker at once (the gateway state could not be
// locked, read or saved, or the request's policy is gone), with no result traced; its inner error
// ends the request with that code, traced as the result.
template <typename T>
using Step = std::expected<std::expected<T, GatewayFailure>, GatewayFailure>;

// What the worker carries from one route attempt to the next.
struct DispatchRun {
  // Taken once, when the worker starts, so durations include the wait for consent and, after a
  // fallback, the whole first attempt.
  Clock::time_point start;
  // Replaced when a fallback is taken, so the result is traced under the route tried last.
  RouteDecision current;
  bool fallback_taken = false;
  std::vector<std::string> tried;  // the models that failed, kept out of the fallback's choice
  bool truncated = false;          // the delivered answer stopped at its token limit
};

// Without a channel the progress messages are dropped and the request runs on.
void send_message(const DispatchJob& job, const json& message) {
  if (job.channel) job.channel(message);
}

// Searches every message of the prompt, so text from the history or the attachment is covered,
// which the check of the incoming request does not see.
bool has_secret_like_message(const std::vector<ChatMessage>& messages) {
  return std::ranges::any_of(messages,
                             [](const ChatMessage& m) { return common::contains_secret_like_text(m.content); });
}

// The pointer leads into the state's list and holds only while the caller keeps the lock. Both
// provider and model id must match, since two providers may use the same id.
const Model* find_model(const GatewayState& state, const RouteDecision& route) {
  for (const Model& m : state.models) {
    if (m.provider == route.provider && m.model_id == route.model) return &m;
  }
  return nullptr;
}

// The route among the captured candidates under `policy`, leaving out the models in `excluded`.
std::expected<RouteDecision, GatewayFailure> choose_route(const GatewayState& state, const DispatchJob& job,
                                                       const Policy& policy, std::uint64_t input_bytes,
                                                       std::vector<std::string> excluded) {
  // Candidates and connections are those captured at admission, while the evaluations and the time
  // are read afresh.
  auto candidates = route_candidates(job.candidates);
  RouteSelectionInputs inputs{.candidates = candidates,
                              .connected = job.connected_providers,
                              .policy = &policy,
                              .request = &job.request,
                              .input_bytes = input_bytes,
                              .evaluations = state.persisted.evaluations,
                              .now = now_seconds(state),
                              .excluded = std::move(excluded)};
  return select_route(inputs);
}

// How many one-call approvals the provider already has. Takes the gateway state's lock alone.
std::expected<std::uint64_t, GatewayFailure> read_prior_approvals(SharedGatewayState& shared, const Provider& provider) {
  // Released on return, before the consent box opens, so the number shows that moment and is not a
  // reservation.
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  KAVRO_TRY(gateway_state_require_valid(*lock));
  return prior_inference_approvals(lock->persisted, provider);
}

// The last checks before the call, and its approval: the model is still listed, the request not
// cancelled, the policy and the reserved cost unchanged. Gives the session's key for the provider,
// when it has one. Takes the gateway state's lock alone.
Step<std::optional<std::string>> approve_dispatch(SharedGatewayState& shared, const DispatchJob& job,
                                                  const RouteDecision& current, std::uint64_t input_bytes) {
  using Refused = std::expected<std::optional<std::string>, GatewayFailure>;
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  GatewayState& state = *lock;
  // The consent box may have been open for long, so the connection is looked up again instead of
  // relying on the captured list.
  auto listed = state.connections.find(current.provider);
  if (listed == state.connections.end() ||
      std::ranges::find(listed->second, current.model) == listed->second.end()) {
    return Refused(std::unexpected(GatewayError::MODEL_DISCONNECTED_BEFORE_DISPATCH));
  }
  // Last look at the flag before the approval is recorded; a cancellation seen here reserves
  // nothing.
  if (flag_set(job.cancel)) return Refused(std::unexpected(GatewayError::CANCELLED));
  auto policy = state.persisted.policies.find(job.request.workspace);
  // An outer error, so no result is traced; the changed version on the next line is an inner one
  // and is traced.
  if (policy == state.persisted.policies.end()) return std::unexpected(GatewayError::POLICY_REQUIRED);
  if (policy->second.version != job.policy.version) return Refused(std::unexpected(GatewayError::POLICY_CHANGED_BEFORE_DISPATCH));
  const Model* model = find_model(state, current);
  if (model == nullptr) return std::unexpected(GatewayError::MODEL_UNAVAILABLE);
  // Uses the stored policy as it is now, not the job's copy. A gate that refuses here leaves
  // through the outer error and so ends the worker without a result trace.
  const auto cost =
      KAVRO_TRY(recheck_route_gates(*model, &policy->second, current.task, input_bytes, true, now_seconds(state)));
  // Consent was given for one exact amount, so any difference refuses: if 1200 was agreed, then
  // 1300 is turned down and so is 1100.
  if (cost != current.reservation_micro_usd) return Refused(std::unexpected(GatewayError::RESERVATION_CHANGED_REQUIRES_NEW_CONSENT));
  // Comes after all the checks and under the same lock, so nothing can change between the last
  // check and the approval.
  KAVRO_TRY(gateway_approve_one_call_route(state, job.request, current));
  std::optional<std::string> key;
  if (auto found = state.session_credentials.find(current.provider); found != state.session_credentials.end()) {
    // A copy for the caller, who zeroes it after the call. Without a session key the result is
    // empty, which is not an error.
    key = found->second;
  }
  // After a fallback the provider may differ from the one registered at admission. Updating the
  // entry lets the one-request-per-provider test see the provider really in use.
  if (auto active = state.active_requests.find(job.request.request_id); active != state.active_requests.end()) {
    active->second.provider = current.provider;
  }
  return key;
}

// Whether a failed call may go on to the one fallback route.
bool may_fall_back(const DispatchJob& job, const DispatchRun& run, const GatewayFailure& code, bool streamed) {
  // These three failures may pass with another route; any other code ends the request. Text
  // already streamed rules a fallback out, because a second answer would follow the beginning of
  // the first: a RATE_LIMIT before any text may go on, the same code after one piece may not.
  const bool retriable =
      code.is_any_of(GatewayError::RATE_LIMIT, GatewayError::MODEL_UNAVAILABLE, GatewayError::TEMPORARY_PROVIDER_FAILURE);
  return !run.fallback_taken && !flag_set(job.cancel) && !streamed && job.policy.allow_fallback && retriable;
}

// The provider failed: trace it, and take the one fallback where the policy allows it and another
// route qualifies. Gives the request's outcome when it ends here, nothing when the fallback route
// (now `run.current`) is to be tried. Takes the gateway state's lock alone.
std::expected<std::optional<Outcome>, GatewayFailure> after_provider_failure(SharedGatewayState& shared,
                                                                         const DispatchJob& job, DispatchRun& run,
                                                                         const GatewayFailure& code, bool streamed,
                                                                         std::uint64_t input_bytes) {
  const Request& request = job.request;
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  GatewayState& state = *lock;
  // Traced and saved before the fallback is considered, so the failure stays on record even if
  // another route then answers.
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kProviderError,
                               .status = trace_status_of(code),
                               .route = &run.current,
                               .duration_ms = since(run.start)});
  KAVRO_TRY(gateway_state_save(state));
  if (!may_fall_back(job, run, code, streamed)) return Outcome(std::unexpected(code));
  // Added before choosing, or the selection could return the model that has just failed.
  run.tried.push_back(run.current.model);
  auto policy = state.persisted.policies.find(request.workspace);
  if (policy == state.persisted.policies.end()) return std::unexpected(GatewayError::POLICY_REQUIRED);
  // The fallback is chosen under the stored policy of this moment. If its version has moved on
  // from the job's, approve_dispatch still refuses the call later.
  const Policy live = policy->second;
  auto fallback = choose_route(state, job, live, input_bytes, run.tried);
  // With no other route, the caller gets the provider's own failure and not the reason why the
  // selection found nothing.
  if (!fallback) return Outcome(std::unexpected(code));
  // The status says that consent is still to come: the agreement to the first route does not carry
  // over, and the next attempt asks again.
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kFallback,
                               .status = TraceStatus::AWAITING_NATIVE_ONE_CALL_CONSENT,
                               .route = &*fallback});
  KAVRO_TRY(gateway_state_save(state));
  // Moved after the trace above, which refers to `fallback`.
  run.current = std::move(*fallback);
  run.fallback_taken = true;
  // Nothing to report yet: the loop in run_route_attempts makes another attempt with the new
  // route.
  return std::nullopt;
}

// One attempt on `run.current`: announce the route, ask consent, approve the call and make it.
// Gives the request's outcome when it ends here, nothing when a fallback route is to be tried.
std::expected<std::optional<Outcome>, GatewayFailure> attempt_route(SharedGatewayState& shared, const DispatchJob& job,
                                                                const GenerateServices& services, DispatchRun& run) {
  const Request& request = job.request;
  // Sent before the consent question, and again for a fallback, so the receiver knows which route
  // the question is about.
  send_message(job, route_message(request, run.current));
  const std::uint64_t prior = KAVRO_TRY(read_prior_approvals(shared, run.current.provider));
  const std::uint64_t input = prompt_input_bytes(job.messages);
  // Stands before the consent box, so nobody is asked to approve a prompt that will not be sent.
  if (has_secret_like_message(job.messages)) return Outcome(std::unexpected(GatewayError::SENSITIVE_CONTEXT_BLOCKED));
  if (auto consent =
          gateway_ask_inference_consent(run.current, input, prior, request.file, job.locale, services.confirm);
      !consent) {
    return Outcome(std::unexpected(consent.error()));
  }
  // The macro passes an outer error straight up; what is left is the inner result, tested on the
  // next line.
  auto key = KAVRO_TRY(approve_dispatch(shared, job, run.current, input));
  if (!key) return Outcome(std::unexpected(key.error()));

  // Set by the callback at the first piece of text, and read afterwards to decide about a
  // fallback.
  bool streamed = false;
  // Runs without the state lock, so other requests and a cancellation can get through while the
  // provider answers.
  auto reply = prepare_adapter(
      run.current.provider, run.current.model, *key, job.messages, job.cancel,
      [&](std::string_view text) {
        streamed = true;
        send_message(job, delta_message(request, text));
      },
      services.endpoints);
  // Done before the reply is looked at, so the copy is zeroed after a failed call as well.
  if (*key) std::fill((*key)->begin(), (*key)->end(), '\0');
  if (reply) {
    run.truncated = reply->truncated;
    // Whatever the parse gives is the outcome: once a reply has come back, no fallback is tried.
    return provider_structured_output_parse(request.kind, reply->content, reply->usage);
  }
  return after_provider_failure(shared, job, run, reply.error(), streamed, input);
}

// The routes tried in turn (the first, then at most one fallback) until one ends the request.
Step<StructuredReply> run_route_attempts(SharedGatewayState& shared, const DispatchJob& job,
                                         const GenerateServices& services, DispatchRun& run) {
  // Makes two attempts at most. An attempt ends empty only after setting fallback_taken, and with
  // that set may_fall_back refuses, so the second attempt must give an outcome or an error.
  for (;;) {
    if (auto ended = KAVRO_TRY(attempt_route(shared, job, services, run))) return std::move(*ended);
  }
}

// The status follows the cancel flag and not the code: a call that broke off with another failure
// while the flag was set is traced as CANCELLED, yet the caller receives the failure's own code.
std::expected<GenerationResult, GatewayFailure> record_failure(GatewayState& state, const DispatchJob& job, const DispatchRun& run,
                                                const GatewayFailure& code) {
  gateway_trace_record(state, {.workspace = job.request.workspace,
                               .request_id = job.request.request_id,
                               .event = trace_event::kResult,
                               .status = flag_set(job.cancel) ? TraceStatus::CANCELLED : TraceStatus::FAILED,
                               .route = &run.current,
                               .duration_ms = since(run.start)});
  KAVRO_TRY(gateway_state_save(state));
  return std::unexpected(code);
}

// For a reply that arrived whole although the request had been cancelled. Its usage is traced, but
// the text goes neither into the history nor to the caller.
std::expected<GenerationResult, GatewayFailure> record_cancelled(GatewayState& state, const DispatchJob& job, const DispatchRun& run,
                                                  const StructuredReply& reply) {
  gateway_trace_record(state, {.workspace = job.request.workspace,
                               .request_id = job.request.request_id,
                               .event = trace_event::kResult,
                               .status = TraceStatus::CANCELLED,
                               .route = &run.current,
                               .usage = &reply.usage});
  KAVRO_TRY(gateway_state_save(state));
  return std::unexpected(GatewayError::CANCELLED);
}

void append_history(GatewayState& state, const Request& request, const std::string& answer) {
  // Must keep the form made by history_key, or readers of the history would not find the
  // conversation. The first answer of a session creates the entry.
  auto& history = state.persisted.history[request.workspace + ":" + request.session];
  history.push_back({std::string(records::message_role::kUser), request.message});
  history.push_back({std::string(records::message_role::kAssistant), answer});
  // Drops from the front, so the newest messages stay. Each answer adds two, so a full history of
  // N grows to N + 2 and loses its two oldest.
  if (history.size() > kHistoryLimit) history.erase(history.begin(), history.end() - kHistoryLimit);
}

// Members not named here, such as cost_actual, origin and verification, keep the defaults of their
// type. `truncated` is left absent instead of false, so that its key is not written for a complete
// answer.
GenerationResult answer_of(const StructuredReply& reply, const DispatchRun& run, const std::string& digest,
                           std::uint64_t duration, std::uint64_t trace_id) {
  return GenerationResult{.content = reply.content,
                          .content_sha256 = digest,
                          .cost_reserved_micro_usd = run.current.reservation_micro_usd,
                          .decision = run.current,
                          .duration_ms = duration,
                          .format_valid = reply.format_valid,
                          .structured = reply.structured,
                          .trace_id = trace_id,
                          .truncated = run.truncated ? std::optional<bool>(true) : std::nullopt,
                          .usage = reply.usage};
}

// The delivered answer: traced, kept in the session's history, saved, and answered.
std::expected<GenerationResult, GatewayFailure> record_answer(GatewayState& state, const DispatchJob& job, const DispatchRun& run,
                                               const StructuredReply& reply) {
  // Digest and duration are worked out once and used for both the trace and the answer, so the two
  // agree and an answer can be matched with its trace.
  const std::string digest = common::sha256_hex(reply.content);
  const std::uint64_t duration = since(run.start);
  const std::uint64_t trace_id = gateway_trace_record(state, {.workspace = job.request.workspace,
                                                              .request_id = job.request.request_id,
                                                              .event = trace_event::kResult,
                                                              .status = TraceStatus::GENERATED_UNVERIFIED,
                                                              .route = &run.current,
                                                              .usage = &reply.usage,
                                                              .duration_ms = duration,
                                                              .evidence_hash = digest,
                                                              .truncated = run.truncated});
  append_history(state, job.request, reply.content);
  // If saving fails, the caller gets that code in place of the answer, even though its text may
  // already have been streamed.
  KAVRO_TRY(gateway_state_save(state));
  return answer_of(reply, run, digest, duration, trace_id);
}

// The end of the request: its active entry goes and its result is traced. Takes the gateway
// state's lock alone.
std::expected<GenerationResult, GatewayFailure> finish_request(SharedGatewayState& shared, const DispatchJob& job,
                                                const DispatchRun& run, const Outcome& outcome) {
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  GatewayState& state = *lock;
  // Removed before anything that can fail, so a failed save does not leave the workspace blocked.
  state.active_requests.erase(job.request.request_id);
  if (!outcome) return record_failure(state, job, run, outcome.error());
  // Looked at after a successful reply too, so a cancellation that comes in during the last piece
  // still withholds the answer.
  if (flag_set(job.cancel)) return record_cancelled(state, job, run, *outcome);
  return record_answer(state, job, run, *outcome);
}

}  // namespace

std::expected<GenerationResult, GatewayFailure> gateway_dispatch_worker(SharedGatewayState& shared, DispatchJob job,
                                                         const GenerateServices& services) {
  DispatchRun run{.start = Clock::now(), .current = job.route, .fallback_taken = false, .tried = {}, .truncated = false};
  // An outer error returns from here and skips finish_request: no result is traced, and the active
  // entry is left for gateway_generate to remove.
  const Outcome outcome = KAVRO_TRY(run_route_attempts(shared, job, services, run));
  return finish_request(shared, job, run, outcome);
}

}  // namespace kavro::gateway
