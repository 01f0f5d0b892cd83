/*
 * Connects the folder and inspection commands to the local library. Opening hands the library two
 * callbacks, one that picks a folder and one that confirms a folder, while listing, reading,
 * closing and repository inspection pass a root id to be looked up in the shared LocalState.
 * Environment inspection uses no state. Failures come back as error text in the expected value.
 */
#include "app/commands/workspace_commands.hpp"

#include "common/try.hpp"
#include "dialog_texts/dictionaries.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "common/confirm_dialog.hpp"
#include "app/runtime/blocking_jobs.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/commands/native_confirm.hpp"
#include "local/environment_inspect.hpp"
#include "local/repository_inspect.hpp"
#include "local/workspace.hpp"
#include "records/attachment_records.hpp"
#include "shell/seam/native_dialogs.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

constexpr std::string_view kStateError = "STATE_ERROR";

// Null when no LocalState is registered; the bodies that call this test for it first and answer
// STATE_ERROR.
std::shared_ptr<local::LocalState> local_state(const CommandContext& context) {
  return context.states.get<local::LocalState>();
}

// The two callbacks capture this body's locals by reference, so they are valid only until it
// returns and must not be kept by the library.
std::expected<local::FolderGrant, std::string> workspace_open_body(CommandContext& context, const CommandArgs& args) {
  auto state = local_state(context);
  if (!state) return std::unexpected(std::string(kStateError));
  // A null here is not an error yet: it becomes DIALOG_ERROR only when the library asks for the
  // picker, so a call that never picks is not stopped by it.
  auto dialogs = context.states.get<shell::NativeDialogs>();
  TaskRuntime& runtime = context.runtime;

  local::WorkspaceDialogs questions;
  questions.pick_folder = [&](const std::optional<std::string>& locale)
      -> std::expected<std::optional<std::string>, std::string> {
    if (!dialogs) return std::unexpected(std::string("DIALOG_ERROR"));
    std::string title = dialog_texts::native_ui_text(locale, "folderTitle");
    // The job holds its own copies of the dialogs pointer and the title, and this callback waits
    // for its result.
    auto chosen = runtime.run_blocking([dialogs, title] { return dialogs->pick_folder(title); });
    // Covers a job that did not complete. What the dialog itself answered is passed on as it is by
    // the next line.
    if (!chosen) return std::unexpected(std::string("DIALOG_ERROR"));
    return std::move(*chosen);
  };
  const common::ConfirmDialog confirm = native_confirmation_on_blocking_pool(context.states, runtime);
  questions.confirm_folder = [&](const std::string& folder, const std::optional<std::string>& locale) {
    const FolderQuestion question = typed_folder_question(locale, folder);
    return common::native_confirm_dialog(confirm, question.title, question.text);
  };

  const local::WorkspaceOpenArguments arguments{
      .path = args.optional_text("path"),
      .consent = args.boolean("consent"),
      .workspace_id = args.text("workspaceId"),
      .locale = args.optional_text("locale"),
  };
  return local::workspace_open(*state, arguments, questions);
}

std::expected<std::vector<records::PickedFile>, std::string> workspace_list_body(CommandContext& context,
                                                                                 const CommandArgs& args) {
  auto state = local_state(context);
  if (!state) return std::unexpected(std::string(kStateError));
  return local::workspace_list(*state, args.text("rootId"), args.text("relative"));
}

std::expected<std::string, std::string> workspace_read_body(CommandContext& context, const CommandArgs& args) {
  auto state = local_state(context);
  if (!state) return std::unexpected(std::string(kStateError));
  return local::workspace_read(*state, args.text("rootId"), args.text("relative"));
}

CommandResult workspace_close_body(CommandContext& context, const CommandArgs& args) {
  auto state = local_state(context);
  if (!state) return std::unexpected(std::string(kStateError));
  // An unknown or refused root leaves here with the library's error; success answers JSON null.
  KAVRO_TRY(local::workspace_close(*state, args.text("rootId")));
  return nlohmann::json();
}

std::expected<local::RepositoryFacts, std::string> repository_inspect_body(CommandContext& context,
                                                                          const CommandArgs& args) {
  auto state = local_state(context);
  if (!state) return std::unexpected(std::string(kStateError));
  // The root is resolved before any job starts, so a failed lookup gives its own error rather than
  // WORKER_ERROR, and the job needs no access to the shared state.
  auto root = KAVRO_TRY(local::workspace_resolve_root(*state, args.text("rootId")));
  // The job owns the root and the relative path. An exception inside it gives WORKER_ERROR, while
  // an error that the inspection returns passes through unchanged.
  return run_job<local::RepositoryFacts>(context.runtime, kWorkerError,
                                         [root = std::move(root), relative = args.optional_text("relative")] {
                                           return local::repository_inspect_run(local::tool_context_from_process(),
                                                                                root, relative);
                                         });
}

// Needs neither a root nor arguments, so it also works when no LocalState is registered.
std::expected<local::EnvironmentFacts, std::string> environment_inspect_body(CommandContext& context,
                                                                            const CommandArgs&) {
  return run_job<local::EnvironmentFacts>(
      context.runtime, kWorkerError, [] { return local::environment_inspect_run(local::tool_context_from_process()); });
}

}  // namespace

FolderQuestion typed_folder_question(std::optional<std::string_view> locale, std::string_view folder) {
  // The folder text is made fit for a dialog first and then inserted as a format argument, so
  // braces in a folder name are not read as placeholders.
  const std::string shown = dialog_texts::dialog_safe_value(folder);
  switch (dialog_texts::dialog_language_for_locale(locale)) {
    case dialog_texts::DialogLanguage::English:
      return {"KAVRO · Authorize a folder",
              fmt::format("Allow KAVRO to read the folder {} for this session? It will only read it; nothing is "
                          "written there.",
                          shown)};
    case dialog_texts::DialogLanguage::Portuguese:
      return {"KAVRO · Autorizar uma pasta",
              fmt::format("Permitir que o KAVRO leia a pasta {} durante esta sessão? Ela só será lida; nada será "
                          "gravado nela.",
                          shown)};
    // Spanish leaves the switch for the return below, which also gives the function an answer for
    // a value outside the listed languages. A new language needs a case of its own, or it gets the
    // Spanish text.
    case dialog_texts::DialogLanguage::Spanish: break;
  }
  return {"KAVRO · Autorizar una carpeta",
          fmt::format("¿Permitir que KAVRO lea la carpeta {} durante esta sesión? Solo se leerá; no se escribirá nada "
                      "en ella.",
                      shown)};
}

// The typed bodies are registered through set_answering; workspace_close already returns a
// CommandResult and is set directly.
void register_workspace_commands(CommandBodies& bodies) {
  (void)set_answering<local::FolderGrant>(bodies, "workspace_open", workspace_open_body);
  (void)set_answering<std::vector<records::PickedFile>>(bodies, "workspace_list", workspace_list_body);
  (void)set_answering<std::string>(bodies, "workspace_read", workspace_read_body);
  (void)bodies.set("workspace_close", workspace_close_body);
  (void)set_answering<local::RepositoryFacts>(bodies, "repository_inspect", repository_inspect_body);
  (void)set_answering<local::EnvironmentFacts>(bodies, "environment_inspect", environment_inspect_body);
}

}  // namespace kavro::app
