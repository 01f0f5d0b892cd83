#pragma once
// Asking the person for their own API key of a provider, through the system's password dialog.
// The dialog itself belongs to the desktop shell; the vault only says what it shows and checks
// what comes back. Nothing here touches the vault.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_vault/owner_key.hpp"

namespace kavro::platform {

// What the password dialog shows.
struct PasswordPromptRequest {
  std::string title;      // the dictionary's "keyTitle"
  std::string message;    // the dictionary's "key", its {{provider}} filled
  std::string target;     // "KAVRO-R4-" + provider: shown only, nothing is kept under it
  std::string user_name;  // the provider, shown in the user field
  std::optional<std::string> locale;  // the interface's locale, for the dialog's own labels
};

// Shows the dialog modally without a parent window, blocks the calling thread until the person
// closes it, and returns what was typed in the password field, or nothing when the person
// cancelled or the dialog could not be shown. The dialog keeps nothing.
using PasswordPrompt = std::function<std::optional<OwnerKey>(const PasswordPromptRequest&)>;

// The key the person typed for `provider`. Errors:
//   "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED"  the dialog was cancelled or failed
//   "CREDENTIAL_LENGTH"                     more than 256 UTF-16 code units were typed
//   "CREDENTIAL_ENCODING"                   what came back is not UTF-8
//   "INVALID_CREDENTIAL_FORMAT"             fewer than 12 or more than 256 UTF-8 bytes, or a
//                                           white-space character (nothing is trimmed)
std::expected<OwnerKey, std::string> prompt_owner_credential(std::string_view provider,
                                                             std::optional<std::string_view> locale,
                                                             const PasswordPrompt& prompt);

// Whether `key` is an owner key as the prompt accepts it: 12 to 256 bytes of UTF-8 without a
// Unicode white-space character.
bool owner_key_format_ok(std::string_view key);

}  // namespace kavro::platform
