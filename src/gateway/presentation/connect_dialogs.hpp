#pragma once
// Connecting a provider, the part that waits on the person and the network: the consent to
// contact the provider's address, the person's own key (typed, or read from the keyring after a
// second consent), the model listing that proves it, and, when asked, storing the key after a
// third consent. Runs on the blocking pool; holds no lock and keeps nothing.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/adapters/provider_client.hpp"
#include "gateway/governance/catalog.hpp"
#include "gateway/governance/enums.hpp"
#include "common/confirm_dialog.hpp"
#include "gateway/governance/gateway_error.hpp"
#include "platform/credential_vault/owner_credential_prompt.hpp"
#include "platform/credential_vault/owner_key.hpp"
#include "records/enum.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kLocalModelRecordLimit = 16;

KAVRO_ENUM(CredentialMode, session, store, restore);

// "session", "store" or "restore" exactly; nothing otherwise.
std::optional<CredentialMode> credential_mode_from_text(std::string_view text);

// What connecting needs from outside: the native boxes, the keyring and where providers are.
struct ConnectServices {
  common::ConfirmDialog confirm;
  platform::PasswordPrompt prompt;
  std::function<std::expected<platform::OwnerKey, std::string>(std::string_view provider)> read_key;
  std::function<std::expected<void, std::string>(std::string_view provider, std::string_view key)> write_key;
  std::function<std::expected<void, std::string>(std::string_view provider)> delete_key;
  ProviderEndpoints endpoints;
};

// The keyring functions of the credential vault.
ConnectServices with_system_vault(ConnectServices services);

struct ConnectOutcome {
  std::vector<std::string> models;          // as listed
  std::optional<platform::OwnerKey> key;    // none for the local server
  std::vector<Model> local_models;          // the local server's first 16 models that answered
};

// Codes: "ADAPTER_PREPARED_NOT_ENABLED", "CONNECT_CONSENT_DENIED",
// "VAULT_RESTORE_CONSENT_DENIED", the key prompt's and the keyring's codes, the model
// listing's codes, "CREDENTIAL_REQUIRED".
std::expected<ConnectOutcome, GatewayFailure> gateway_connect_dialogs(Provider provider, CredentialMode mode,
                                                                   const std::optional<std::string>& locale,
                                                                   const ConnectServices& services);

}  // namespace kavro::gateway
