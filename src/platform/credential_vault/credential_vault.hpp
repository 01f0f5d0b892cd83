#pragma once
// The credential vault: provider keys kept, after the person agreed, in the user's keyring
// through the Secret Service (libsecret), in its default collection. It is the only place a
// provider key is written to disk, and there is no other: when no Secret Service answers,
// nothing is kept. Keys never appear on a command line or in a log.
//
// Each call is a self-contained blocking exchange with the Secret Service on the caller's
// thread; there is no state and no lock here.
#include <expected>
#include <string>
#include <string_view>

#include "platform/credential_vault/owner_key.hpp"

namespace kavro::platform {

inline constexpr std::size_t kOwnerKeyMinBytes = 12;
inline constexpr std::size_t kOwnerKeyMaxBytes = 256;

// The stored key of `provider`. Errors: "VAULT_PROVIDER_DENIED"; "OWN_VAULT_KEY_NOT_FOUND" (no
// entry, or the Secret Service cannot be reached or refuses); "OWN_VAULT_FORMAT_DENIED" (the
// stored secret is shorter than 12 or longer than 256 bytes); "OWN_VAULT_ENCODING" (it is not
// UTF-8). The Secret Service's copy of the secret is overwritten once copied.
std::expected<OwnerKey, std::string> read_owner_credential(std::string_view provider);

// Creates or replaces the entry of `provider` with `key`, which the prompt or a read has
// accepted already. Errors: "VAULT_PROVIDER_DENIED", "OWN_VAULT_WRITE_FAILED".
std::expected<void, std::string> write_owner_credential(std::string_view provider,
                                                        std::string_view key);

// Deletes the entry of `provider`; a missing entry counts as deleted. Errors:
// "VAULT_PROVIDER_DENIED", "OWN_VAULT_DELETE_FAILED".
std::expected<void, std::string> delete_owner_credential(std::string_view provider);

}  // namespace kavro::platform
