// The native confirmation and the key prompt on the shell's dialogs, with scripted answers, from
// the main thread, from other threads and from a task that asks on the blocking pool.
#include "dialog_texts/native_ui_text.hpp"
#include "common/confirm_dialog.hpp"
#include "app/managed_states.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/commands/password_prompt.hpp"
#include "app/runtime/task_runtime.hpp"
#include "platform/credential_vault/owner_credential_prompt.hpp"
#include "test_seams/test_seams.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace kavro::app {
namespace {

// Dialogs that answer from this list in order. The caller keeps the pointer to read afterwards
// what was shown.
std::shared_ptr<test_seams::ScriptedDialogs> scripted(std::vector<std::string> answers) {
  test_seams::TestSeams seams;
  seams.dialogs = std::move(answers);
  return std::make_shared<test_seams::ScriptedDialogs>(seams);
}

// Dialogs that cannot be shown at all.
struct BrokenDialogs final : shell::NativeDialogs {
  // Every member throws, so whichever dialog the code under test picks, the test sees how it turns
  // the exception into a result.
  std::vector<std::string> open_files(const std::string&, const std::vector<shell::FileFilter>&, bool) override {
    throw std::runtime_error("no display");
  }
  std::optional<std::string> save_file(const std::string&, const std::vector<shell::FileFilter>&,
                                       const std::string&) override {
    throw std::runtime_error("no display");
  }
  std::optional<std::string> pick_folder(const std::string&) override { throw std::runtime_error("no display"); }
  void message(const std::string&, const std::string&) override { throw std::runtime_error("no display"); }
  bool confirm(const std::string&, const std::string&) override { throw std::runtime_error("no display"); }
  std::optional<std::string> ask_secret(const shell::SecretPrompt&) override { throw std::runtime_error("no display"); }
};

// The answers are used in the order of the calls: yes here, no from the thread, yes from the task,
// yes again, then "maybe". The sixth question finds none left. Inserting a question shifts all the
// later ones.
TEST(NativeConfirmation, TrueOnlyForYesFromAnyThread) {
  auto dialogs = scripted({"yes", "no", "yes", "yes", "maybe"});
  ManagedStates states;
  states.add<shell::NativeDialogs>("NativeDialogs", dialogs);
  const common::ConfirmDialog here = native_confirmation(states);

  EXPECT_TRUE(common::native_confirm_dialog(here, "KAVRO · Conexión", "¿Conectar?"));
  // Starts as true so that the expected false can only come from the thread. The join comes before
  // the read, so the two never touch it at once.
  bool from_thread = true;
  std::thread([&] { from_thread = common::native_confirm_dialog(here, "t", "from a thread"); }).join();
  EXPECT_FALSE(from_thread);

  // A task asks from a job of the blocking pool.
  TaskRuntime runtime(1, 1);
  std::promise<bool> asked;
  runtime.spawn([&] {
    asked.set_value(common::native_confirm_dialog(native_confirmation_on_blocking_pool(states, runtime), "t", "task"));
  });
  // Waiting here also keeps the captured references valid, because the task has asked its question
  // before the test moves on.
  EXPECT_TRUE(asked.get_future().get());
  EXPECT_TRUE(common::native_confirm_dialog(here, "t", "yes"));
  EXPECT_FALSE(common::native_confirm_dialog(here, "t", "an answer other than yes"));
  EXPECT_FALSE(common::native_confirm_dialog(here, "t", "no answers left"));
  EXPECT_EQ(dialogs->shown().front(), "KAVRO · Conexión: ¿Conectar?");
  // Index 2 is the third question, after the one from the thread, which shows that all callers
  // share the same dialogs.
  EXPECT_EQ(dialogs->shown().at(2), "t: task");
}

TEST(NativeConfirmation, ABoxThatCannotBeShownIsNo) {
  ManagedStates none;
  // With no dialogs registered the callback itself is empty, and the helper below takes an empty
  // callback as a no instead of calling it.
  EXPECT_FALSE(native_confirmation(none));
  EXPECT_FALSE(common::native_confirm_dialog(native_confirmation(none), "t", "x"));

  ManagedStates broken;
  broken.add<shell::NativeDialogs>("NativeDialogs", std::make_shared<BrokenDialogs>());
  // This call keeps a failure apart from a refusal, whereas native_confirm_dialog above has only
  // true or false to give.
  EXPECT_EQ(common::ask_native_confirmation(native_confirmation(broken), "t", "x"), common::ConfirmAnswer::failed);
  TaskRuntime runtime(1, 1);
  std::promise<common::ConfirmAnswer> asked;
  runtime.spawn([&] {
    asked.set_value(common::ask_native_confirmation(native_confirmation_on_blocking_pool(broken, runtime), "t", "x"));
  });
  // The exception is thrown away from the asking task and still arrives as a failed answer, so the
  // task is not left waiting.
  EXPECT_EQ(asked.get_future().get(), common::ConfirmAnswer::failed);
}

TEST(KeyPrompt, ShowsTheDictionaryTextsAndReturnsTheTypedKey) {
  auto dialogs = scripted({"gsk_0123456789abcdef"});
  // Starts as an error, so the assertion fails with "not asked" if the thread never stores a
  // result.
  std::expected<platform::OwnerKey, std::string> key = std::unexpected(std::string("not asked"));
  // The gateway asks from a pool thread; the prompt blocks only that thread.
  std::thread([&] { key = platform::prompt_owner_credential("groq", "en", native_password_prompt(dialogs)); }).join();
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->view(), "gsk_0123456789abcdef");
  // The recorded text is the title, the message with the provider filled in, and the user name in
  // brackets.
  EXPECT_EQ(dialogs->shown(), (std::vector<std::string>{
                                  dialog_texts::native_ui_text("en", "keyTitle") + ": " +
                                  dialog_texts::native_ui_text("en", "key", {{"provider", "groq"}}) + " [groq]"}));
}

// Each row uses one scripted answer, so the rows must stay in the order of the list. Five rows
// meet four answers, and the last one tests the empty list.
TEST(KeyPrompt, CancelledFailedAndRefusedEntriesGiveTheirCodes) {
  auto dialogs = scripted({"cancel", "short", "two words here", std::string(257, 'k')});
  const auto prompt = native_password_prompt(dialogs);
  struct Row {
    const char* what;
    std::string code;
  };
  // "two words here" has 14 bytes, enough for the minimum of 12, so it is refused for its spaces
  // alone. 257 characters are one over the maximum and get a code of their own.
  for (const Row& row : {Row{"cancelled", "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED"},
                         Row{"under 12 bytes", "INVALID_CREDENTIAL_FORMAT"},
                         Row{"white space", "INVALID_CREDENTIAL_FORMAT"},
                         Row{"over 256 characters", "CREDENTIAL_LENGTH"},
                         Row{"no answer left", "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED"}}) {
    auto key = platform::prompt_owner_credential("qwen", "es", prompt);
    ASSERT_FALSE(key) << row.what;
    EXPECT_EQ(key.error(), row.code) << row.what;
  }
  // A dialog that throws gives the same code as a cancelled one, so the caller cannot tell them
  // apart.
  EXPECT_EQ(platform::prompt_owner_credential("qwen", "es", native_password_prompt(std::make_shared<BrokenDialogs>()))
                .error(),
            "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
  // The same code again when no dialogs are registered at all.
  EXPECT_EQ(platform::prompt_owner_credential("qwen", "es", native_password_prompt(ManagedStates())).error(),
            "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
}

TEST(KeyPrompt, TheDialogLabelsFollowTheLocale) {
  struct Row {
    std::optional<std::string> locale;
    const char* user;
    const char* secret;
    const char* accept;
    const char* cancel;
  };
  // A missing locale and "en-US" both get the Spanish labels; only the exact "en" gives English.
  for (const Row& row : {Row{std::nullopt, "Usuario", "Contraseña", "_Aceptar", "_Cancelar"},
                         Row{"es", "Usuario", "Contraseña", "_Aceptar", "_Cancelar"},
                         Row{"en-US", "Usuario", "Contraseña", "_Aceptar", "_Cancelar"},
                         Row{"en", "User name", "Password", "_OK", "_Cancel"},
                         Row{"pt-BR", "Usuário", "Senha", "_OK", "_Cancelar"}}) {
    platform::PasswordPromptRequest request{"title", "message", "KAVRO-R4-gemini", "gemini", row.locale};
    // Only builds the description of the dialog, so the labels can be checked without showing one.
    // The fourth field of the request becomes the user name.
    const shell::SecretPrompt shown = password_dialog(request);
    EXPECT_EQ(shown.title, "title");
    EXPECT_EQ(shown.message, "message");
    EXPECT_EQ(shown.user_name, "gemini");
    // Prints the locale of the failing row, with "none" standing for the row that has no locale.
    EXPECT_EQ(shown.user_label, row.user) << row.locale.value_or("none");
    EXPECT_EQ(shown.secret_label, row.secret) << row.locale.value_or("none");
    EXPECT_EQ(shown.accept_label, row.accept);
    EXPECT_EQ(shown.cancel_label, row.cancel);
  }
}

}  // namespace
}  // namespace kavro::app
