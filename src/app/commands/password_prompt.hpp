#pragma once
// The credential vault's key prompt on the shell's native dialogs: a modal box without a parent,
// titled and worded from the dialog texts, the provider in a read-only user field and the key
// typed into a hidden field, every label in the interface's language.
#include "platform/credential_vault/owner_credential_prompt.hpp"
#include "shell/seam/native_dialogs.hpp"

#include <memory>

namespace kavro::app {

class ManagedStates;

// What the dialog shows for `request`: its title and message, the provider as the user, and the
// labels of the locale ("Contraseña", "Password", "Senha").
shell::SecretPrompt password_dialog(const platform::PasswordPromptRequest& request);

// The prompt that `prompt_owner_credential` takes. It blocks the calling thread until the
// person closes the box (from a pool thread the box runs on the main loop); nothing when they
// cancel or when there are no dialogs. The typed text is wiped once copied into the key.
platform::PasswordPrompt native_password_prompt(std::shared_ptr<shell::NativeDialogs> dialogs);
platform::PasswordPrompt native_password_prompt(const ManagedStates& states);

}  // namespace kavro::app
