/*
 * Connects one provider in a fixed order that ends at the first refusal or failure: consent, key,
 * model listing, then the offer to store the key. The key is written to the keyring after the
 * listing has succeeded, so one that the provider turns down is not stored. The local server takes
 * no key and instead has the details of its models fetched.
 */
#include "gateway/presentation/connect_dialogs.hpp"

#include "common/try.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "gateway/adapters/model_listing.hpp"
#include "platform/credential_vault/credential_vault.hpp"

namespace kavro::gateway {

std::optional<CredentialMode> credential_mode_from_text(std::string_view text) {
  return records::enum_from_name<CredentialMode>(text);
}

// Replaces the three keyring functions and passes the boxes and endpoints through as given.
ConnectServices with_system_vault(ConnectServices services) {
  services.read_key = [](std::string_view provider) { return platform::read_owner_credential(provider); };
  services.write_key = [](std::string_view provider, std::string_view key) {
    return platform::write_owner_credential(provider, key);
  };
  services.delete_key = [](std::string_view provider) { return platform::delete_owner_credential(provider); };
  return services;
}

std::expected<ConnectOutcome, GatewayFailure> gateway_connect_dialogs(Provider provider, CredentialMode mode,
                                                                   const std::optional<std::string>& locale,
                                                                   const ConnectServices& services) {
  using dialog_texts::native_ui_text;
  std::optional<std::string_view> lang;
  // A view into the caller's text, which must outlive this call.
  if (locale) lang = *locale;
  const std::string title = native_ui_text(lang, "connectionTitle");
  // A provider without an address is refused before any box opens.
  auto endpoint = provider_base_address(provider);
  if (!endpoint) return std::unexpected(GatewayError::ADAPTER_PREPARED_NOT_ENABLED);
  const std::string_view name = provider_name(provider);
  if (!common::native_confirm_dialog(services.confirm, title,
                             native_ui_text(lang, "connection", {{"provider", name}, {"endpoint", *endpoint}}))) {
    return std::unexpected(GatewayError::CONNECT_CONSENT_DENIED);
  }

  ConnectOutcome outcome;
  if (provider != Provider::ollama) {
    if (mode == CredentialMode::restore) {
      if (!common::native_confirm_dialog(services.confirm, native_ui_text(lang, "vaultTitle"),
                                 native_ui_text(lang, "restore", {{"provider", name}}))) {
        return std::unexpected(GatewayError::VAULT_RESTORE_CONSENT_DENIED);
      }
      // An empty std::function would throw when called, so a missing reader is answered with a
      // code; the writer below is handled alike.
      if (!services.read_key) return std::unexpected(GatewayError::OWN_VAULT_KEY_NOT_FOUND);
      auto key = KAVRO_TRY(passed_on(services.read_key(name)));
      outcome.key = std::move(key);
    } else {
      // Session and store modes both ask for the key here and part ways after the listing.
      auto key = KAVRO_TRY(passed_on(platform::prompt_owner_credential(name, lang, services.prompt)));
      outcome.key = std::move(key);
    }
  }

  std::optional<std::string> credential;
  if (outcome.key) credential = std::string(outcome.key->view());
  auto listed = provider_list_models(provider, credential, services.endpoints);
  // Zeroes the plain copy before the result is looked at, so a failed listing clears it too. The
  // outcome keeps its own key.
  if (credential) std::fill(credential->begin(), credential->end(), '\0');
  if (!listed) return std::unexpected(listed.error());  // g++ 12 warns falsely (maybe-uninitialized) on KAVRO_TRY here
  outcome.models = std::move(*listed);

  if (mode == CredentialMode::store && provider != Provider::ollama) {
    // Declining is no error: the connection succeeds and the key is returned without being stored.
    // A failed write, however, ends the whole call.
    if (common::native_confirm_dialog(services.confirm, native_ui_text(lang, "vaultTitle"),
                              native_ui_text(lang, "store", {{"provider", name}}))) {
      if (!outcome.key) return std::unexpected(GatewayError::CREDENTIAL_REQUIRED);
      if (!services.write_key) return std::unexpected(GatewayError::OWN_VAULT_WRITE_FAILED);
      KAVRO_TRY(passed_on(services.write_key(name, outcome.key->view())));
    }
  }

  if (provider == Provider::ollama) {
    // The limit counts the models asked, not those that answered. With 20 listed, the first 16 are
    // asked, and if 3 of them fail, 13 records are returned.
    for (std::size_t i = 0; i < outcome.models.size() && i < kLocalModelRecordLimit; ++i) {
      auto model = ollama_model_metadata(outcome.models[i], services.endpoints);
      if (model) outcome.local_models.push_back(std::move(*model));
    }
  }
  return outcome;
}

}  // namespace kavro::gateway
