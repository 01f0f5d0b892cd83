#pragma once
// Native dialogs behind one interface: file open (one or several), save, folder, message box,
// yes/no confirmation and the secret prompt. The desktop build shows GTK dialogs
// (shell/native_dialogs.hpp); tests give scripted answers. Callable from any thread: off the main
// thread the call waits for the dialog, which runs on the main thread.
#include <optional>
#include <string>
#include <vector>

namespace kavro::shell {

struct FileFilter {
  std::string name;                   // "Imagen", "JSON"
  std::vector<std::string> patterns;  // "*.png", "*.json"
};

// What the secret prompt shows, every text already in the person's language: a user field
// filled in and read only, and a hidden field for the secret. Button labels may hold a
// mnemonic ("_Aceptar").
struct SecretPrompt {
  std::string title;
  std::string message;
  std::string user_label;    // "Usuario"
  std::string user_name;     // shown in the user field
  std::string secret_label;  // "Contraseña"
  std::string accept_label;
  std::string cancel_label;
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // The chosen files; empty when the person cancelled.
  virtual std::vector<std::string> open_files(const std::string& title, const std::vector<FileFilter>& filters,
                                              bool multiple) = 0;
  // The chosen destination; none when cancelled. Overwriting is never confirmed here: callers
  // that must not overwrite check themselves.
  virtual std::optional<std::string> save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                               const std::string& proposed_name) = 0;
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
  virtual void message(const std::string& title, const std::string& text) = 0;
  // A yes/no question with the information icon. True only when the person answered yes; no,
  // closing the box and a box that cannot be shown are all false.
  virtual bool confirm(const std::string& title, const std::string& text) = 0;
  // A secret typed by the person (never shown as typed); none when cancelled or when the prompt
  // cannot be shown. The dialog keeps no copy; the caller wipes the returned text once used.
  virtual std::optional<std::string> ask_secret(const SecretPrompt& prompt) = 0;
};

}  // namespace kavro::shell
