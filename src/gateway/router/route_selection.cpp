/*
 * Judges the candidate models for one request, then returns the best one as a route or the reasons
 * why none qualifies. evaluate_gates works out the price first and fills one result per gate;
 * policy_eligible reduces those results to a verdict. select_route scores the models that pass,
 * and runs over the candidates a second time for a diagnosis when none did. recheck_route_gates
 * repeats the same gates before dispatch and stops at the first blocking one, so gate order
 * decides which error is reported. No state is kept between calls, and the models stay the
 * caller's.
 */
#include "gateway/router/route_selection.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/router/classify.hpp"
#include "records/model_metadata_status.hpp"
#include "records/orderings.hpp"

namespace kavro::gateway {
namespace {

// One gate's row in kGateTexts. The views point at string literals, which live as long as the
// program, so no row owns its text.
struct GateTexts {
  std::string_view description;
  std::string_view remediation;
  std::string_view evidence;
};

// The fixed texts of each gate, in gate order, attached to every result whatever its status.
constexpr std::array<GateTexts, kGateCount> kGateTexts{{
    {"Política nativa de este Workspace / native Workspace policy",
     "Revisar y autorizar la política del Workspace en KAVRO.", "native Persisted.policies"},
    {"Autenticación nativa del proveedor / provider authenticated",
     "Conectar o restaurar voluntariamente la clave propia dentro de KAVRO; verificar modelos sin inferencia.",
     "native connections from official GET models"},
    {"Modelo devuelto por la cuenta autenticada / account model list",
     "Actualizar conexión y seleccionar un ID listado para esta cuenta.", "native authenticated model IDs"},
    {"Proveedor autorizado por la política / allowed provider",
     "Seleccionar proveedor permitido o revisar la política mediante aprobación nativa.",
     "native policy.allowed_providers"},
    {"Región del modelo frente a regiones autorizadas / model region",
     "Para Groq revisar PROVIDER_MANAGED; cambiar región solo mediante aprobación nativa.",
     "native policy.allowed_regions + versioned model.region"},
    {"Groq remoto requiere PUBLIC sintético / remote privacy",
     "Usar solo texto PUBLIC sintético y aprobar esa clasificación, o conservar privacidad y usar un modelo local "
     "elegible.",
     "native policy.privacy + provider.remote"},
    {"Metadatos texto/contexto verificados / model metadata",
     "Actualizar metadatos versionados verificados de este modelo; no habilitar por presencia en catálogo.",
     "versioned model registry"},
    {"Solicitud de texto sin herramientas ni acciones / capability",
     "Preparar una pregunta sintética de texto; no autorizar herramientas desde el modelo.",
     "native classify + capability gate"},
    {"Contexto máximo conservador / context ceiling",
     "Reducir contexto; la generación vuelve a medir historial y adjuntos nativos.",
     "native context bytes + versioned context_window"},
    {"Tarifa conservadora USD vigente / documented price",
     "Si falta o caduca, verificar fuente oficial y metadatos; nunca asumir tarifa cero.",
     "versioned price registry and quote predicate"},
    {"Presupuesto autorizado y saldo frente a reserva / budget",
     "El propietario debe elegir presupuesto positivo y aprobarlo en KAVRO si acepta cargos posibles; no se "
     "aumenta automáticamente.",
     "native policy budget minus persisted reservations"},
    {"Cuota gratuita de esta cuenta no acreditada / free quota unknown",
     "No tratar cuota anunciada como saldo; mantener presupuesto y consentimiento.",
     "no authoritative account no-charge proof"},
    {"Límites de frecuencia de la cuenta no acreditados / account limits",
     "Consultar límites propios; un 429 no es un permiso para fallback pagado.", "provider account-specific limits"},
    {"Inferencia aún no autorizada / per-call consent pending",
     "Revisar motor y estimación en el diálogo nativo. Solo una aprobación humana autoriza una solicitud.",
     "native per-call confirmation before reservation and transport"},
}};

// Inclusive bound: a window of 32,768 tokens earns the higher score in base_score, one of 32,767
// does not.
constexpr std::uint64_t kLargeContextWindow = 32'768;
// One point is taken per micro-USD up to this cap: a cost of 12 takes 12 points, while 40 and
// 5,000 both take 40. The uncapped cost still goes into the sort key.
constexpr std::uint64_t kCostPenaltyCap = 40;
// Counts matching evaluations, not those scanned, so feedback on other models or tasks uses up no
// place.
constexpr std::size_t kFeedbackWindow = 20;
constexpr std::size_t kFeedbackMinimum = 3;
// Equals the gap between 120 and 105 in base_score, so full praise for one model can level that
// gap but not outweigh it.
constexpr std::int64_t kFeedbackClamp = 15;
// A score of 3 adds nothing to the sum, yet still takes a place in the window and counts towards
// the minimum.
constexpr std::int64_t kNeutralScore = 3;

// A passed gate reports PASS and ALLOWED whatever failure code and status were given, so callers
// can name the failure without first testing the condition.
GateResult gate_result(Gate gate, bool passed, Code failure, Status failed_status, std::uint64_t version) {
  // The enum's value is the index and is not range-checked: the rows of kGateTexts must follow the
  // numbering of Gate, or a result carries another gate's texts.
  const auto& texts = kGateTexts[static_cast<std::size_t>(gate)];
  GateResult result;
  result.gate = gate;
  result.status = passed ? Status::PASS : failed_status;
  result.reason_code = passed ? Code::ALLOWED : failure;
  result.reason_description = texts.description;
  result.remediation_action = texts.remediation;
  result.evidence_source = texts.evidence;
  result.policy_version = version;
  return result;
}

// The value may have another type than the elements, so a string_view can be looked up in a list
// of strings without building a string.
template <class T, class U>
bool contains(const std::vector<T>& list, const U& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The currency code of the only prices the price gate computes with.
constexpr std::string_view kUsdCurrency = "USD";

// The type test has to come before get_ref, which throws when the JSON value is not a string. The
// match is exact, so "usd" is refused, as is a missing entry.
bool has_usd_currency(const Model& model) {
  const auto found = model.metadata.find("currency");
  return found != model.metadata.end() && found->second->is_string() &&
         found->second->get_ref<const std::string&>() == kUsdCurrency;
}

// The PRICE gate: the estimate, or the code of the first condition that stops it.
std::expected<std::uint64_t, Code> price_estimate(const Model& model, std::uint64_t input_bytes, std::uint64_t now) {
  // Local models cost nothing and leave before the price checks, so missing or expired price data
  // does not stop them.
  if (model.provider == Provider::ollama) return 0;
  // The last valid second still passes, since only a later `now` is refused. Zero stands for no
  // date and is reported as expired.
  if (model.price_valid_until == 0 || now > model.price_valid_until) {
    return std::unexpected(Code::PRICING_SNAPSHOT_EXPIRED);
  }
  if (!has_usd_currency(model)) return std::unexpected(Code::PRICE_CURRENCY_UNKNOWN);
  using Wide = unsigned __int128;
  // Widened before adding, because an input close to the 64-bit maximum would otherwise wrap to a
  // small count. An input of 1,000 bytes gives 3,048 tokens.
  const Wide ceiling_tokens = Wide{input_bytes} + kContextMargin;
  // The price must cover the whole ceiling: for 3,048 tokens a limit of 3,048 passes and 3,047
  // does not. A limit of zero is refused for any input.
  if (model.price_max_input_tokens == 0 || Wide{model.price_max_input_tokens} < ceiling_tokens) {
    return std::unexpected(Code::PRICE_TIER_INPUT_LIMIT);
  }
  if (!model.price_input_micro_usd_per_million || !model.price_output_micro_usd_per_million) {
    return std::unexpected(Code::PRICE_UNKNOWN);
  }
  const std::uint64_t input_price = *model.price_input_micro_usd_per_million;
  const std::uint64_t output_price = *model.price_output_micro_usd_per_million;
  // A price that is present but zero gets its own code, apart from a missing one. One zero of the
  // two is enough to refuse.
  if (input_price == 0 || output_price == 0) return std::unexpected(Code::ZERO_REMOTE_TARIFF_REJECTED);
  // The input ceiling fits 64 bits here (the tier check above), so the first product fits 128
  // bits; their sum may not.
  Wide total = 0;
  if (__builtin_add_overflow(ceiling_tokens * input_price, Wide{kOutputAllowanceTokens} * output_price, &total)) {
    return std::unexpected(Code::COST_OVERFLOW);
  }
  // Rounds up, so the estimate is never below the computed total. With 3,048 input tokens at
  // 50,000 and 512 output tokens at 80,000, the total is 193,360,000, which gives 193 and a
  // remainder, hence 194 micro-USD.
  Wide cost = total / 1'000'000;
  if (total % 1'000'000 != 0) ++cost;
  // Narrowing a larger quotient would drop its high bits and could turn a huge cost into one that
  // fits the budget.
  if (cost > Wide{UINT64_MAX}) return std::unexpected(Code::COST_OVERFLOW);
  return static_cast<std::uint64_t>(cost);
}

// Depends on the task alone, so a request classified as one of these has no eligible model,
// whichever candidates are offered.
bool capability_blocked(Task task) {
  return task == Task::RESEARCH || task == Task::MULTIMODAL || task == Task::TOOLS || task == Task::HIGH_RISK;
}

// evaluate_gates sets the three exempted gates to UNKNOWN on every call; without the exemption no
// model could ever be eligible.
bool is_blocking(const GateResult& result) {
  if (result.gate == Gate::FREE_QUOTA || result.gate == Gate::RATE_LIMIT || result.gate == Gate::CONSENT) return false;
  return result.status == Status::FAIL || result.status == Status::UNKNOWN;
}

// The length test comes first so that the index of the slash is in range. The split follows the
// provider name's length, not the first slash, so a model id may hold slashes itself: provider "p"
// with id "a/b" matches "p/a/b".
bool manual_model_names(std::string_view manual, const Model& model) {
  const std::string_view provider = provider_name(model.provider);
  return manual.size() == provider.size() + 1 + model.model_id.size() && manual.starts_with(provider) &&
         manual[provider.size()] == '/' && manual.substr(provider.size() + 1) == model.model_id;
}

// Only the reasoning, code and debugging tasks look at the model; for the others, cost and
// feedback alone separate the scores. After both adjustments a final score lies between 50 (105 -
// 15 - 40) and 135 (120 + 15).
std::int64_t base_score(Task task, const Model& model) {
  switch (task) {
    case Task::REASONING:
    case Task::CODE:
    case Task::DEBUGGING:
      return model.context_window && *model.context_window >= kLargeContextWindow ? 120 : 105;
    case Task::DOCUMENT:
    case Task::PLANNING: return 115;
    default: return 110;
  }
}

// The user's explicit scores of this model for this task in this workspace: the sum of the
// newest 20 scores' distance from neutral, clamped; nothing below three scores.
std::int64_t feedback_score(std::span<const Evaluation> evaluations, std::string_view workspace,
                            std::string_view model_id, Task task) {
  std::int64_t sum = 0;
  std::size_t taken = 0;
  // Goes backwards because the stored order puts the newest last, and stops after 20 matches.
  for (auto it = evaluations.rbegin(); it != evaluations.rend() && taken < kFeedbackWindow; ++it) {
    if (it->workspace != workspace || it->model != model_id || it->task != task || it->source != kEvaluationSource) {
      continue;
    }
    // Converted to signed first, so that scores below 3 count as negative. Scores of 5, 5 and 4
    // give 2 + 2 + 1 = 5; ten scores of 5 give 20, clamped to 15.
    sum += static_cast<std::int64_t>(it->score) - kNeutralScore;
    ++taken;
  }
  if (taken < kFeedbackMinimum) return 0;
  return std::clamp(sum, -kFeedbackClamp, kFeedbackClamp);
}

// Disconnected provider and unlisted model share one error, as recheck_route_gates feeds both
// gates from a single flag. The switch has no default, so a compiler that warns about unhandled
// enum values can point out a newly added code.
GatewayError dispatch_code(Code code) {
  switch (code) {
    case Code::PROVIDER_NOT_AUTHENTICATED:
    case Code::MODEL_NOT_AVAILABLE_FOR_ACCOUNT: return GatewayError::MODEL_NOT_CONNECTED;
    case Code::PROVIDER_NOT_AUTHORIZED: return GatewayError::PROVIDER_DENIED;
    case Code::REGION_NOT_AUTHORIZED: return GatewayError::REGION_DENIED;
    case Code::PRIVACY_POLICY_MISMATCH: return GatewayError::PRIVACY_DENIED;
    case Code::MODEL_METADATA_UNVERIFIED: return GatewayError::CAPABILITY_UNKNOWN;
    case Code::BUDGET_NOT_AUTHORIZED: return GatewayError::NO_AUTHORIZED_BUDGET;
    case Code::ALLOWED: return GatewayError::ALLOWED;
    case Code::NATIVE_WORKSPACE_POLICY_REQUIRED: return GatewayError::NATIVE_WORKSPACE_POLICY_REQUIRED;
    case Code::REQUIRED_CAPABILITY_NOT_AUTHORIZED: return GatewayError::REQUIRED_CAPABILITY_NOT_AUTHORIZED;
    case Code::CONTEXT_LIMIT: return GatewayError::CONTEXT_LIMIT;
    case Code::PRICING_SNAPSHOT_EXPIRED: return GatewayError::PRICING_SNAPSHOT_EXPIRED;
    case Code::PRICE_CURRENCY_UNKNOWN: return GatewayError::PRICE_CURRENCY_UNKNOWN;
    case Code::PRICE_TIER_INPUT_LIMIT: return GatewayError::PRICE_TIER_INPUT_LIMIT;
    case Code::PRICE_UNKNOWN: return GatewayError::PRICE_UNKNOWN;
    case Code::ZERO_REMOTE_TARIFF_REJECTED: return GatewayError::ZERO_REMOTE_TARIFF_REJECTED;
    case Code::COST_OVERFLOW: return GatewayError::COST_OVERFLOW;
    case Code::PRICE_REQUIRED_FOR_BUDGET: return GatewayError::PRICE_REQUIRED_FOR_BUDGET;
    case Code::ACCOUNT_FREE_QUOTA_NOT_PROVEN: return GatewayError::ACCOUNT_FREE_QUOTA_NOT_PROVEN;
    case Code::ACCOUNT_RATE_LIMIT_UNKNOWN: return GatewayError::ACCOUNT_RATE_LIMIT_UNKNOWN;
    case Code::INFERENCE_NOT_AUTHORIZED: return GatewayError::INFERENCE_NOT_AUTHORIZED;
  }
  return GatewayError::GATEWAY_REQUEST_DENIED;  // not reached: every code is named above
}

// The model is borrowed from the candidates and must outlive the selection. The cost is kept
// uncapped, since it also becomes the route's reservation.
struct Scored {
  std::int64_t score = 0;
  std::uint64_t cost = 0;
  const Model* model = nullptr;
};

// The provider's number and the model id follow score and cost, to tell apart models that are
// equal in both.
records::RouteCandidateKey sort_key(const Scored& scored) {
  return {scored.score, scored.cost, static_cast<std::size_t>(scored.model->provider), scored.model->model_id};
}

}  // namespace

// Every gate is evaluated even after one has failed, so that the decision can show all the
// obstacles at once. `connected` and `listed` are taken as the caller states them.
PolicyDecision evaluate_gates(const Model& model, const Policy* policy, Task task, std::uint64_t input_bytes,
                              bool connected, bool listed, std::uint64_t now) {
  // Declared at function level because `p` may refer to it until the end; a policy built in an
  // inner scope would leave that reference dangling.
  std::optional<Policy> stand_in;
  if (policy == nullptr) stand_in = default_local_policy("");
  const Policy& p = policy != nullptr ? *policy : *stand_in;
  const std::uint64_t version = p.version;

  // Computed before the gates because both PRICE and BUDGET depend on it.
  const auto price = price_estimate(model, input_bytes, now);
  // The comparison keeps the unsigned subtraction from wrapping: a budget of 100 with 130 reserved
  // leaves 0, not a huge balance.
  const std::uint64_t remaining = p.budget_micro_usd > p.reserved_micro_usd ? p.budget_micro_usd - p.reserved_micro_usd : 0;
  bool budget_passes = true;
  Code budget_code = Code::BUDGET_NOT_AUTHORIZED;
  if (model.provider != Provider::ollama) {
    // A cost equal to the balance passes: 500 budgeted with 306 reserved leaves 194, enough for an
    // estimate of 194. Local models skip this and pass even with a budget of zero.
    budget_passes = p.budget_micro_usd != 0 && price && *price <= remaining;
    // A missing price is named as the cause only when there is a budget to compare it with;
    // without one, the missing budget stays the reason.
    if (!price && p.budget_micro_usd > 0) budget_code = Code::PRICE_REQUIRED_FOR_BUDGET;
  }

  PolicyDecision decision;
  decision.workspace = p.workspace;
  decision.policy_version = version;
  decision.policy_approved = policy != nullptr;
  decision.provider = model.provider;
  decision.model_id = model.model_id;
  decision.model_region = model.region;
  decision.privacy_class = p.privacy;
  decision.budget_configured = p.budget_micro_usd;
  decision.budget_remaining = remaining;
  // Stays unset when the price is unknown, which keeps that case distinct from a local model's
  // cost of zero.
  if (price) decision.estimated_max_cost_micro_usd = *price;
  decision.input_bytes = input_bytes;
  decision.output_max_tokens = kOutputAllowanceTokens;
  // Passing the gates makes a model eligible but grants no consent, so this stays false whatever
  // the results.
  decision.inference_authorized = false;

  auto& gates = decision.gates;
  gates.reserve(kGateCount);
  gates.push_back(gate_result(Gate::WORKSPACE_POLICY, policy != nullptr, Code::NATIVE_WORKSPACE_POLICY_REQUIRED,
                              Status::FAIL, version));
  gates.push_back(gate_result(Gate::PROVIDER_CONNECTION, connected, Code::PROVIDER_NOT_AUTHENTICATED, Status::FAIL,
                              version));
  gates.push_back(gate_result(Gate::MODEL_AVAILABILITY, listed, Code::MODEL_NOT_AVAILABLE_FOR_ACCOUNT, Status::FAIL,
                              version));
  gates.push_back(gate_result(Gate::PROVIDER_PERMISSION, contains(p.allowed_providers, model.provider),
                              Code::PROVIDER_NOT_AUTHORIZED, Status::FAIL, version));
  gates.push_back(gate_result(Gate::REGION, contains(p.allowed_regions, model.region), Code::REGION_NOT_AUTHORIZED,
                              Status::FAIL, version));
  gates.push_back(gate_result(Gate::PRIVACY, model.provider == Provider::ollama || p.privacy == Privacy::PUBLIC,
                              Code::PRIVACY_POLICY_MISMATCH, Status::FAIL, version));
  // A model without a known context window fails both here and at CONTEXT, so its diagnosis names
  // two codes.
  const bool capable = contains(model.input_modalities, std::string_view("text")) && model.context_window &&
                       model.metadata_status != records::ModelMetadataStatus::CANDIDATE_UNVERIFIED_NOT_ROUTABLE;
  gates.push_back(gate_result(Gate::CAPABILITY, capable, Code::MODEL_METADATA_UNVERIFIED, Status::FAIL, version));
  gates.push_back(gate_result(Gate::REQUESTED_CAPABILITY, !capability_blocked(task),
                              Code::REQUIRED_CAPABILITY_NOT_AUTHORIZED, Status::FAIL, version));
  // The cap is tested first, which also keeps the sum below from wrapping. The largest input,
  // 8,192 bytes, needs a window of at least 10,240 tokens.
  const bool fits = input_bytes <= kContextInputCap && model.context_window &&
                    *model.context_window >= input_bytes + kContextMargin;
  gates.push_back(gate_result(Gate::CONTEXT, fits, Code::CONTEXT_LIMIT, Status::FAIL, version));
  // An unusable price is UNKNOWN rather than FAIL, but is_blocking treats both alike. The error is
  // read only when there is no estimate.
  gates.push_back(gate_result(Gate::PRICE, price.has_value(), price ? Code::ALLOWED : price.error(), Status::UNKNOWN,
                              version));
  gates.push_back(gate_result(Gate::BUDGET, budget_passes, budget_code, Status::FAIL, version));
  gates.push_back(gate_result(Gate::FREE_QUOTA, false, Code::ACCOUNT_FREE_QUOTA_NOT_PROVEN, Status::UNKNOWN, version));
  gates.push_back(gate_result(Gate::RATE_LIMIT, false, Code::ACCOUNT_RATE_LIMIT_UNKNOWN, Status::UNKNOWN, version));
  gates.push_back(gate_result(Gate::CONSENT, false, Code::INFERENCE_NOT_AUTHORIZED, Status::UNKNOWN, version));
  // Has to follow the last push_back, since the verdict covers only the gates already in the list.
  decision.policy_eligible = policy_eligible(decision);
  return decision;
}

// An empty gate list counts as eligible, because none_of is true for no elements; the decision
// must have been filled first.
bool policy_eligible(const PolicyDecision& decision) {
  return std::none_of(decision.gates.begin(), decision.gates.end(), is_blocking);
}

// `policy` and `request` are dereferenced without a test, so the caller must set both.
std::expected<RouteDecision, GatewayFailure> select_route(const RouteSelectionInputs& inputs) {
  const Policy& policy = *inputs.policy;
  const Request& request = *inputs.request;
  if (request.workspace != policy.workspace) return std::unexpected(GatewayError::WORKSPACE_POLICY_MISMATCH);
  const bool local = request.mode == kModeLocal;
  const bool manual = request.mode == kModeManual;
  if (!local && !manual && request.mode != kModeAutomatic) {
    return std::unexpected(GatewayError::GATEWAY_REQUEST_DENIED);
  }
  // Classified once, so that all candidates are gated and scored for the same task.
  const Task task = classify_task_keywords(request.message);

  // Models dropped here reach neither the ranking nor the diagnosis. Exclusion goes by model id
  // alone, so an excluded id is skipped under every provider that has it. Manual mode without a
  // named model leaves nothing to consider.
  auto considered = [&](const Model& model) {
    if (std::find(inputs.excluded.begin(), inputs.excluded.end(), model.model_id) != inputs.excluded.end()) {
      return false;
    }
    if (local && model.provider != Provider::ollama) return false;
    if (manual && (!request.manual_model || !manual_model_names(*request.manual_model, model))) return false;
    return true;
  };
  auto decide = [&](const RouteCandidate& candidate) {
    const bool connected = std::find(inputs.connected.begin(), inputs.connected.end(), candidate.model->provider) !=
                           inputs.connected.end();
    return evaluate_gates(*candidate.model, &policy, task, inputs.input_bytes, connected, candidate.listed,
                          inputs.now);
  };

  std::vector<Scored> eligible;
  for (const auto& candidate : inputs.candidates) {
    if (!considered(*candidate.model)) continue;
    const PolicyDecision decision = decide(candidate);
    if (!decision.policy_eligible) continue;
    // An eligible model has passed PRICE and so has an estimate; the test guards the dereference
    // below should that link ever change.
    if (!decision.estimated_max_cost_micro_usd) return std::unexpected(GatewayError::PRICE_UNKNOWN);
    const std::uint64_t cost = *decision.estimated_max_cost_micro_usd;
    // The cost is capped before the cast, so it fits the signed type. A planning task scores 115;
    // with feedback of 5 and a cost of 194 the result is 115 + 5 - 40 = 80.
    const std::int64_t score =
        base_score(task, *candidate.model) +
        feedback_score(inputs.evaluations, policy.workspace, candidate.model->model_id, task) -
        static_cast<std::int64_t>(std::min(cost, kCostPenaltyCap));
    eligible.push_back({score, cost, candidate.model});
  }

  if (!eligible.empty()) {
    // The smallest key is the best one here. If two keys compare equal, min_element keeps the
    // earlier candidate.
    const auto best = std::min_element(eligible.begin(), eligible.end(), [](const Scored& a, const Scored& b) {
      return records::route_candidate_before(sort_key(a), sort_key(b));
    });
    RouteDecision route;
    route.provider = best->model->provider;
    route.model = best->model->model_id;
    route.task = task;
    route.policy_version = policy.version;
    route.catalog_version = std::string(kCatalogVersion);
    // The canonical writer takes any policy, so the hash cannot fail ("POLICY_SERIALIZE").
    route.policy_hash = policy_hash(policy);
    route.reservation_micro_usd = best->cost;
    route.score = best->score;
    route.reason = std::string(kRouteReason);
    return route;
  }

  // Reached only when no model was eligible. The gates are evaluated again from the same inputs,
  // so they give the same results as in the first pass.
  std::string diagnosis;
  for (const auto& candidate : inputs.candidates) {
    const Model& model = *candidate.model;
    if (!considered(model)) continue;
    // Outside manual mode, models of providers the policy does not allow are left out, so
    // PROVIDER_NOT_AUTHORIZED can appear only for a model the user named.
    if (!manual && !contains(policy.allowed_providers, model.provider)) continue;
    const PolicyDecision decision = decide(candidate);
    if (diagnosis.empty()) {
      diagnosis.append(records::enum_name(GatewayError::MODEL_ELIGIBILITY_REJECTED)).append(": ");
    } else {
      diagnosis.append("; ");
    }
    diagnosis.append(provider_name(model.provider)).append("/").append(model.model_id).append(": ");
    bool first = true;
    for (const auto& gate : decision.gates) {
      if (!is_blocking(gate)) continue;
      if (!first) diagnosis.push_back(',');
      first = false;
      diagnosis.append(reason_code_name(gate.reason_code));
    }
  }
  // The text is empty only when the filters left no candidate, since each diagnosed model adds at
  // least its name.
  if (!diagnosis.empty()) return std::unexpected(failure_from_text(diagnosis));
  return std::unexpected(manual ? GatewayError::MODEL_ID_NOT_REGISTERED : GatewayError::NO_CONNECTED_POLICY_ELIGIBLE_MODELS);
}

std::expected<std::uint64_t, GatewayFailure> recheck_route_gates(const Model& model, const Policy* policy, Task task,
                                                              std::uint64_t input_bytes, bool ready,
                                                              std::uint64_t now) {
  const PolicyDecision decision = evaluate_gates(model, policy, task, input_bytes, ready, ready, now);
  // Gate order sets the priority: a model that is both not ready and over budget is reported as
  // MODEL_NOT_CONNECTED.
  for (const auto& gate : decision.gates) {
    if (is_blocking(gate)) return std::unexpected(dispatch_code(gate.reason_code));
  }
  if (!decision.estimated_max_cost_micro_usd) return std::unexpected(GatewayError::PRICE_UNKNOWN);
  return *decision.estimated_max_cost_micro_usd;
}

}  // namespace kavro::gateway
