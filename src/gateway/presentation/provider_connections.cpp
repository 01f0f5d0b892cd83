/*
 * Opens and closes provider connections on the shared gateway state and builds the JSON lists that
 * show them. Connecting checks the state under its lock, lets the lock go while the dialogs run
 * through the blocking runner, then locks and checks again before storing the outcome.
 * Disconnecting drops the session key and the connection and signals the provider's running
 * requests to cancel. The two list builders take no lock themselves, so their caller has to keep
 * the state steady.
 */
#include "gateway/presentation/provider_connections.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "gateway/governance/adapter_status.hpp"
#include "gateway/governance/builtin_catalog_text.hpp"
#include "records/json_text_reader.hpp"
#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

// Takes the caller's held lock, so the answer still holds for the writes that follow under it.
// Poisoning is tested before the state is read; requests of other providers do not matter.
std::expected<void, GatewayFailure> connect_checks(SharedGatewayState::Lock& lock, Provider provider) {
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  KAVRO_TRY(gateway_state_require_valid(*lock));
  for (const auto& [id, request] : lock->active_requests) {
    if (request.provider == provider) return std::unexpected(GatewayError::PROVIDER_REQUEST_ACTIVE);
  }
  return {};
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ProviderConnected>) {
  using namespace records;
  // Built on the first call and kept, so the returned reference stays valid.
  static const RecordTable table("ProviderConnected", refuse_undeclared, {
      required<&ProviderConnected::account_plan>("account_plan"),
      required<&ProviderConnected::credential_scope>("credential_scope"),
      required<&ProviderConnected::models>("models"),
      required<&ProviderConnected::provider>("provider"),
      required<&ProviderConnected::status>("status"),
  });
  return table;
}

std::expected<ProviderConnected, GatewayFailure> gateway_connect(SharedGatewayState& shared, Provider provider,
                                                              const std::optional<std::string>& mode_text,
                                                              const std::optional<std::string>& locale,
                                                              const ConnectServices& services,
                                                              const BlockingRunner& run_blocking) {
  // A missing mode means session; an unreadable one is refused before any lock or dialog.
  CredentialMode mode = CredentialMode::session;
  if (mode_text) {
    auto read = credential_mode_from_text(*mode_text);
    if (!read) return std::unexpected(GatewayError::CREDENTIAL_MODE_DENIED);
    mode = *read;
  }
  {
    // The inner block frees the lock before the dialogs, which may wait on a person. This early
    // check spares them questions for a connection that would be refused.
    auto lock = shared.lock();
    KAVRO_TRY(connect_checks(lock, provider));
  }
  if (!provider_base_address(provider)) return std::unexpected(GatewayError::ADAPTER_PREPARED_NOT_ENABLED);

  // The outer optional stays empty until the job has run, which tells a job that never ran from
  // dialogs that failed.
  std::optional<std::expected<ConnectOutcome, GatewayFailure>> outcome;
  // The job writes to locals by reference, so the runner must return only once the job is
  // finished.
  bool ran = run_blocking && run_blocking([&] { outcome = gateway_connect_dialogs(provider, mode, locale, services); });
  if (!ran || !outcome) return std::unexpected(GatewayError::CONNECT_WORKER);
  if (!*outcome) return std::unexpected(outcome->error());
  ConnectOutcome& connected = **outcome;

  {
    auto lock = shared.lock();
    // The state was unlocked meanwhile, and a request for this provider may have started; in that
    // case nothing is stored here.
    KAVRO_TRY(connect_checks(lock, provider));
    // An outcome without a key leaves an earlier session key in place.
    if (connected.key) lock->session_credentials[provider] = std::string(connected.key->view());
    lock->connections[provider] = connected.models;
    if (provider == Provider::ollama) {
      // Erasing first keeps a reconnect from doubling entries: with two old models and three new
      // ones, three remain.
      std::erase_if(lock->models, [](const Model& m) { return m.provider == Provider::ollama; });
      for (Model& model : connected.local_models) lock->models.push_back(std::move(model));
    }
  }
  return ProviderConnected{.models = std::move(connected.models), .provider = provider};
}

std::expected<void, GatewayFailure> gateway_disconnect(SharedGatewayState& shared, Provider provider, bool forget,
                                                    const std::optional<std::string>& locale,
                                                    const ConnectServices& services) {
  // Consent and deletion come before any change to the state, so a refusal or failure leaves the
  // session key and connection as they were.
  if (forget) {
    std::optional<std::string_view> lang;
    if (locale) lang = *locale;
    if (!common::native_confirm_dialog(services.confirm, dialog_texts::native_ui_text(lang, "vaultTitle"),
                               dialog_texts::native_ui_text(lang, "forget", {{"provider", provider_name(provider)}}))) {
      return std::unexpected(GatewayError::LOCAL_KEY_DELETE_CONSENT_DENIED);
    }
    if (!services.delete_key) return std::unexpected(GatewayError::OWN_VAULT_DELETE_FAILED);
    KAVRO_TRY(passed_on(services.delete_key(provider_name(provider))));
  }
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  if (auto key = lock->session_credentials.find(provider); key != lock->session_credentials.end()) {
    std::fill(key->second.begin(), key->second.end(), '\0');
    lock->session_credentials.erase(key);
  }
  lock->connections.erase(provider);
  // Requests are only flagged, not removed; while one is still registered, connecting this
  // provider again gives PROVIDER_REQUEST_ACTIVE.
  for (auto& [id, request] : lock->active_requests) {
    if (request.provider == provider && request.cancel) request.cancel->store(true);
  }
  return {};
}

// An unreadable catalog gives an empty list, and entries with an unknown provider are left out. A
// provider connected without a key shows credential_present false but provider_authenticated true.
json provider_status_list(const GatewayState& state) {
  json list = json::array();
  json catalog = records::read_json_text_or_discarded(builtin_catalog_text());
  if (!catalog.is_object() || !catalog.contains("providers")) return list;
  for (const json& entry : catalog["providers"]) {
    json status = entry;  // sorted keys, as every gateway object
    auto provider = provider_from_name(entry.value("provider", std::string()));
    if (!provider) continue;
    status["credential_present"] = state.session_credentials.contains(*provider);
    bool connected = state.connections.contains(*provider);
    status["provider_authenticated"] = connected;
    if (status.value("adapter_status", std::string()) == adapter_status::kImplementedNotConnected) {
      status["adapter_status"] = adapter_status::kImplemented;
    }
    status["connection_status"] = connected ? connection_status::kConnected : connection_status::kNotConnected;
    list.push_back(std::move(status));
  }
  return list;
}

json model_status_list(const GatewayState& state) {
  json list = json::array();
  for (const Model& model : state.models) {
    bool connected = false;
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      // A connection alone is not enough: if it lists a and b, model c of the same provider shows
      // false.
      connected = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    list.push_back(json{{"connected", connected}, {"profile", model_write_json(model)}});
  }
  return list;
}

// Connects with the fixed mode "store" and locale "es". The failure code is reduced to one general
// text, and without an inform callback the connection is still attempted.
void activate_groq(SharedGatewayState& shared, const ConnectServices& services, const BlockingRunner& run_blocking,
                   const std::function<void(const std::string&, const std::string&)>& inform) {
  auto connected = gateway_connect(shared, Provider::groq, std::string("store"), std::string("es"), services,
                                   run_blocking);
  if (inform) {
    inform(std::string(kConnectionMessageTitle),
           std::string(connected ? kGroqConnectedText : kGroqFailedText));
  }
}

}  // namespace kavro::gateway
