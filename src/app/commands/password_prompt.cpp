#include "app/commands/password_prompt.hpp"

#include "dialog_texts/dictionaries.hpp"
#include "app/managed_states.hpp"

#include <string.h>

namespace kavro::app {
namespace {

struct Labels {
  const char* user;
  const char* secret;
  const char* accept;
  const char* cancel;
};

// The key's own message names the secret field ("…introduce tu clave API propia en
// Contraseña"), so the field's label is the word each message uses.
Labels labels_for(const std::optional<std::string>& locale) {
  switch (dialog_texts::dialog_language_for_locale(locale)) {
    case dialog_texts::DialogLanguage::English: return {"User name", "Password", "_OK", "_Cancel"};
    case dialog_texts::DialogLanguage::Portuguese: return {"Usuário", "Senha", "_OK", "_Cancelar"};
    case dialog_texts::DialogLanguage::Spanish: break;
  }
  return {"Usuario", "Contraseña", "_Aceptar", "_Cancelar"};
}

}  // namespace

shell::SecretPrompt password_dialog(const platform::PasswordPromptRequest& request) {
  const Labels labels = labels_for(request.locale);
  return shell::SecretPrompt{
      .title = request.title,
      .message = request.message,
      .user_label = labels.user,
      .user_name = request.user_name,
      .secret_label = labels.secret,
      .accept_label = labels.accept,
      .cancel_label = labels.cancel,
  };
}

platform::PasswordPrompt native_password_prompt(std::shared_ptr<shell::NativeDialogs> dialogs) {
  return [dialogs = std::move(dialogs)](const platform::PasswordPromptRequest& request)
             -> std::optional<platform::OwnerKey> {
    if (!dialogs) return std::nullopt;
    std::optional<std::string> typed;
    try {
      typed = dialogs->ask_secret(password_dialog(request));
    } catch (...) {
      return std::nullopt;  // a prompt that cannot be shown is a failed entry
    }
    if (!typed) return std::nullopt;
    platform::OwnerKey key(*typed);
    ::explicit_bzero(typed->data(), typed->size());
    return key;
  };
}

platform::PasswordPrompt native_password_prompt(const ManagedStates& states) {
  return native_password_prompt(states.get<shell::NativeDialogs>());
}

}  // namespace kavro::app
