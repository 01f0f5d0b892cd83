#pragma once
// Provider connections of this run: `gateway_connect`, `gateway_disconnect`, the connection
// statuses the snapshot shows, and the Groq activation of the `--activate-groq` start.
// Nothing of a connection is written to the state file; connecting never authorises a call.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/presentation/connect_dialogs.hpp"
#include "gateway/state/gateway_state.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

inline constexpr std::string_view kCredentialScope = "SESSION_MEMORY; OPTIONAL_WINDOWS_VAULT_ONLY_AFTER_NATIVE_APPROVAL";
inline constexpr std::string_view kAccountPlan = "UNKNOWN_MODELS_LIST_IS_NOT_BILLING_PROOF";
inline constexpr std::string_view kConnectionMessageTitle = "KAVRO · Conexión";
inline constexpr std::string_view kGroqConnectedText =
    "Proveedor Groq conectado. Conectar no autoriza inferencia. Revisa Privacidad y gasto antes de enviar una "
    "solicitud; cada llamada requiere confirmación nativa.";
inline constexpr std::string_view kGroqFailedText =
    "No se pudo conectar Groq. No se envió inferencia. Revisa la conexión desde Configuración e introduce tu clave "
    "propia únicamente en el diálogo del sistema.";

// A provider's `connection_status` in the snapshot.
namespace connection_status {
inline constexpr std::string_view kConnected = "CONNECTED";
inline constexpr std::string_view kNotConnected = "NOT_CONNECTED";
}  // namespace connection_status

// The `status` of gateway_connect's answer: the provider is connected (the snapshot's
// "CONNECTED"); a connection that fails answers its failure instead.
KAVRO_ENUM(ProviderConnectedStatus, CONNECTED);

// A provider connected, with the models it lists.
struct ProviderConnected {
  std::string account_plan{kAccountPlan};
  std::string credential_scope{kCredentialScope};
  std::vector<std::string> models;
  Provider provider = Provider::ollama;
  ProviderConnectedStatus status = ProviderConnectedStatus::CONNECTED;
};
const records::RecordTable& record_table(std::type_identity<ProviderConnected>);

// Runs a job on the blocking pool and waits for it; false when the job could not run to its end.
using BlockingRunner = std::function<bool(const std::function<void()>& job)>;

// Connects `provider`: the consent, key and listing steps run through `run_blocking` without
// the state's lock; the checks before them are repeated after them. Codes:
// "CREDENTIAL_MODE_DENIED", "STATE_LOCK", "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH",
// "PROVIDER_REQUEST_ACTIVE", "ADAPTER_PREPARED_NOT_ENABLED", "CONNECT_WORKER" and the codes of
// the connection steps.
std::expected<ProviderConnected, GatewayFailure> gateway_connect(SharedGatewayState& shared, Provider provider,
                                                                 const std::optional<std::string>& mode,
                                                                 const std::optional<std::string>& locale,
                                                                 const ConnectServices& services,
                                                                 const BlockingRunner& run_blocking);

// Disconnects `provider`: with `forget`, first asks and deletes its keyring entry (nothing is
// disconnected when that fails); then drops its key and model list and cancels its requests in
// flight. Codes: "LOCAL_KEY_DELETE_CONSENT_DENIED", the keyring's delete codes, "STATE_LOCK".
std::expected<void, GatewayFailure> gateway_disconnect(SharedGatewayState& shared, Provider provider, bool forget,
                                                    const std::optional<std::string>& locale,
                                                    const ConnectServices& services);

// One status per catalogue provider, in catalogue order, and one per model of the state.
nlohmann::json provider_status_list(const GatewayState& state);
nlohmann::json model_status_list(const GatewayState& state);

// Connects groq in mode "store" with Spanish dialogs, then tells the person the outcome in an
// information box (`inform(title, text)`).
void activate_groq(SharedGatewayState& shared, const ConnectServices& services, const BlockingRunner& run_blocking,
                   const std::function<void(const std::string&, const std::string&)>& inform);

}  // namespace kavro::gateway
