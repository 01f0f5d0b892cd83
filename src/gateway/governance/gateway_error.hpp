#pragma once
// The gateway's failure codes, in one table: every code a gateway step ends with, written as
// its text (the command's answer and the trace's status) exactly as listed here.
//
// A failure is one of the codes, or a text the table does not hold: the route's refusal with
// its diagnosis ("MODEL_ELIGIBILITY_REJECTED: groq/…: REGION_NOT_AUTHORIZED") or a refusal of
// another area passed on as it stands (a workspace read's). Such a text equals no code, so a
// caller decides only on the codes.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "records/enum.hpp"
#include "records/enum_text.hpp"

// The codes, grouped by the step that ends with them. Listed once here and taken whole by the
// trace's statuses (trace_status.hpp), so both read and write the same texts.
#define KAVRO_GATEWAY_ERROR_CODES                                                                                \
  /* the state file and lock */                                                                                  \
  STATE_LOCK, PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH, WORKSPACE_REQUEST_ACTIVE, STATE_DIRECTORY_ERROR,   \
      STATE_SERIALIZE_ERROR, STATE_SIZE_LIMIT, STATE_WRITE_ERROR, STATE_SYNC_ERROR, STATE_COMMIT_ERROR,          \
      /* the request and its preflight */                                                                        \
      GATEWAY_REQUEST_DENIED, WORKSPACE_ID_DENIED, ROOT_PERMISSION_REQUIRED, WORKSPACE_NOT_AUTHORIZED,           \
      ATTACHMENT_CONTEXT_LIMIT, REQUEST_ALREADY_ACTIVE_OR_LIMIT, PROVIDER_REQUEST_ACTIVE, GATEWAY_WORKER_FAILED, \
      CATALOG_ERROR, ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED,                                               \
      /* the route: its own refusals, then the gates' codes as a dispatch names them */                          \
      WORKSPACE_POLICY_MISMATCH, MODEL_ID_NOT_REGISTERED, NO_CONNECTED_POLICY_ELIGIBLE_MODELS,                   \
      MODEL_ELIGIBILITY_REJECTED, /* the head of the route's diagnosis */                                      \
      MODEL_NOT_CONNECTED, PROVIDER_DENIED, REGION_DENIED, PRIVACY_DENIED, CAPABILITY_UNKNOWN,                   \
      NO_AUTHORIZED_BUDGET, ALLOWED, NATIVE_WORKSPACE_POLICY_REQUIRED, REQUIRED_CAPABILITY_NOT_AUTHORIZED,       \
      CONTEXT_LIMIT, PRICING_SNAPSHOT_EXPIRED, PRICE_CURRENCY_UNKNOWN, PRICE_TIER_INPUT_LIMIT, PRICE_UNKNOWN,    \
      ZERO_REMOTE_TARIFF_REJECTED, COST_OVERFLOW, PRICE_REQUIRED_FOR_BUDGET, ACCOUNT_FREE_QUOTA_NOT_PROVEN,      \
      ACCOUNT_RATE_LIMIT_UNKNOWN, INFERENCE_NOT_AUTHORIZED,                                                      \
      /* consent and the last checks before a call */                                                            \
      LIVE_INFERENCE_CONSENT_DENIED, POLICY_REQUIRED, BUDGET_OVERFLOW, SENSITIVE_CONTEXT_BLOCKED,                \
      MODEL_DISCONNECTED_BEFORE_DISPATCH, CANCELLED, POLICY_CHANGED_BEFORE_DISPATCH,                             \
      RESERVATION_CHANGED_REQUIRES_NEW_CONSENT,                                                                  \
      /* the provider call */                                                                                    \
      CLIENT_ERROR, ADAPTER_PREPARED_NOT_ENABLED, ADAPTER_IDENTITY_MISMATCH, MODEL_ID_DENIED, CREDENTIAL_REQUIRED, \
      TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN, AUTHENTICATION_REJECTED, MODEL_UNAVAILABLE, RATE_LIMIT,            \
      TEMPORARY_PROVIDER_FAILURE, PROVIDER_HTTP_ERROR,                                                           \
      /* the provider's answer */                                                                                \
      TOOL_EXECUTION_FORBIDDEN, STREAM_OUTCOME_UNCERTAIN, SENSITIVE_OUTPUT_BLOCKED, OUTPUT_LIMIT,                \
      STREAM_JSON_ERROR, INCOMPLETE_PROVIDER_OUTPUT, PROVIDER_STREAM_ERROR, PROVIDER_MODEL_IDENTITY_MISMATCH,    \
      STREAM_LIMIT, RESPONSE_LIMIT, PROVIDER_READ_ERROR, PROVIDER_JSON_ERROR,                                    \
      /* the structured answer */                                                                                \
      OUTPUT_POLICY_REJECTED, RESPONSE_KIND_DENIED, STRUCTURED_OUTPUT_INVALID_JSON, BLUEPRINT_SCHEMA,            \
      FLOW_SCHEMA, FLOW_LIMIT, FLOW_NODE_SCHEMA, FLOW_NODE_UNKNOWN_FIELD, FLOW_ID, FLOW_DUPLICATE_ID,            \
      FLOW_DEPENDENCIES, FLOW_DEPENDENCY_ID, FLOW_CYCLE, FLOW_DEPENDENCY_MISSING,                                \
      /* model listing */                                                                                        \
      PROVIDER_CONNECTION_FAILED, MODELS_SCHEMA_ERROR, LOCAL_MODEL_METADATA_UNAVAILABLE,                         \
      /* connecting and disconnecting a provider */                                                              \
      CONNECT_CONSENT_DENIED, VAULT_RESTORE_CONSENT_DENIED, OWN_VAULT_KEY_NOT_FOUND, OWN_VAULT_WRITE_FAILED,     \
      CREDENTIAL_MODE_DENIED, CONNECT_WORKER, LOCAL_KEY_DELETE_CONSENT_DENIED, OWN_VAULT_DELETE_FAILED,          \
      /* the policy command */                                                                                   \
      POLICY_INPUT_DENIED, POLICY_DIALOG, POLICY_CONSENT_DENIED, BUDGET_BELOW_EXISTING_RESERVATIONS,             \
      /* the memory command */                                                                                   \
      MEMORY_ACTION_DENIED, RETENTION_CONSENT_REQUIRED, NOTE_REQUIRED, NOTE_POLICY_DENIED, FEEDBACK_SCORE_DENIED, \
      REAL_RESULT_REQUIRED, FEEDBACK_ALREADY_RECORDED, MODEL_REQUIRED, MEMORY_DELETE_DENIED

// KAVRO_ENUM with its variant list expanded first (a list given by a macro such as the one above).
#define KAVRO_GATEWAY_ENUM(Name, ...) KAVRO_ENUM(Name, __VA_ARGS__)

namespace kavro::gateway {

KAVRO_GATEWAY_ENUM(GatewayError, KAVRO_GATEWAY_ERROR_CODES);

// How a gateway step fails: a code of the table, or a text outside it (see above).
using GatewayFailure = records::EnumText<GatewayError>;

// A refusal of another area (its text as it stands), or the route's diagnosis, as a failure.
inline GatewayFailure failure_from_text(std::string_view text) { return GatewayFailure::from_text(text); }

// Another area's result, its refusal text passed on as it stands.
template <class T>
std::expected<T, GatewayFailure> passed_on(std::expected<T, std::string>&& result) {
  if (!result) return std::unexpected(failure_from_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The failure's text, as the command answers it.
inline std::string failure_text(const GatewayFailure& failure) { return std::string(failure.text()); }

// A gateway result as another area takes it (a command's answer): the failure as its text.
template <class T>
std::expected<T, std::string> with_failure_text(std::expected<T, GatewayFailure>&& result) {
  if (!result) return std::unexpected(failure_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace kavro::gateway
