/*
 * Answers the commands that turn a conversation or one of its reports into a saved file or a
 * desktop action. Each body gets the shared vertex state, takes the text it needs from it, and
 * only then hands the dialog, file and desktop work to runtime.run_blocking. The jobs own what
 * they use through their captures. An empty result from run_blocking becomes an "interrupted"
 * text, while the job's own error is passed on unchanged.
 */
#include "app/commands/result_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/native_save.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"
#include "common/try.hpp"
#include "platform/desktop_open/desktop_open.hpp"
#include "shell/seam/native_dialogs.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/store/vertex_state.hpp"
#include "vertex/results/export_document.hpp"
#include "vertex/results/export_file.hpp"
#include "vertex/results/export_reveal.hpp"
#include "vertex/results/report_action.hpp"

namespace kavro::app {
namespace {

// A missing state is reported with the busy text, so callers can dereference the pointer without a
// null check of their own.
std::expected<std::shared_ptr<vertex::VertexState>, std::string> vertex_state(const CommandContext& context) {
  auto state = context.states.get<vertex::VertexState>();
  if (!state) return common::fail(vertex::kStateBusyText);
  return state;
}

// Shows a file this run exported selected in its folder; any other path is refused before the
// desktop hears of it.
std::expected<vertex::ExportDone, std::string> export_reveal_body(CommandContext& context, vertex::VertexState& state,
                                                                  const std::string& path) {
  auto exported = KAVRO_TRY(vertex::exported_file(state, path));
  auto shown = context.runtime.run_blocking([exported = std::move(exported)] {
    return vertex::export_reveal(exported, [](const std::string& file) {
      return platform::desktop_reveal(file, common::process_environment());
    });
  });
  // Two results are nested here: the outer one is empty when the job gave no answer, and the inner
  // one holds the outcome of the reveal itself.
  if (!shown) return common::fail(vertex::export_text::kRevealInterrupted);
  return std::move(*shown);
}

std::expected<vertex::ExportDone, std::string> export_body(CommandContext& context, const CommandArgs& args) {
  auto state = KAVRO_TRY(vertex_state(context));
  // A `reveal` argument takes over the whole call: no text is built, no dialog opens, and `id` and
  // `all` are not read.
  if (auto reveal = args.optional_text("reveal")) return export_reveal_body(context, *state, *reveal);
  const bool all = args.boolean("all");
  // The store's lock is held only while the text is built, never while the dialog is open.
  auto made = KAVRO_TRY(vertex::vertex_export_text(*state, args.text("id"), all));
  auto exported = context.runtime.run_blocking(
      [text = std::move(made.text), all, dialog = native_save_as(context.states.get<shell::NativeDialogs>())] {
        return vertex::export_conversation(text, all, dialog);
      });
  if (!exported) return common::fail(vertex::export_text::kInterrupted);
  // The count comes from the text builder, since export_conversation receives only the text. It
  // has to be set before the record is remembered and before it is moved out as the answer.
  if (*exported) (*exported)->conversations = made.conversations;
  // The file is written either way: a store that cannot remember it only cannot show it later.
  if (*exported) (void)vertex::export_remember(*state, **exported);
  return std::move(*exported);
}

// The dialog and the PDF runtime are fetched when the services are built, but the process
// environment is read at each desktop call.
vertex::ReportActionServices report_action_services(const CommandContext& context) {
  vertex::ReportActionServices services;
  services.save_dialog = native_save_as(context.states.get<shell::NativeDialogs>());
  services.open_file = [](const std::string& path) {
    return platform::desktop_open(path, common::process_environment());
  };
  services.reveal_file = [](const std::string& path) {
    return platform::desktop_reveal(path, common::process_environment());
  };
  services.pdf_runtime = pdf_processing::pdf_runtime_from_process();
  return services;
}

std::expected<vertex::ReportActionDone, std::string> report_action_body(CommandContext& context,
                                                                       const CommandArgs& args) {
  // An unknown action ends the call before the state is looked up or a report is opened.
  const auto action = vertex::report_action_from_text(args.text("action"));
  if (!action) return common::fail(vertex::report_action_text::kNotAdmitted);
  auto state = KAVRO_TRY(vertex_state(context));
  const std::string& id = args.text("id");
  auto report = KAVRO_TRY(vertex::history_report_open(*state, id, args.integer("index")));
  auto done = context.runtime.run_blocking(
      [report = std::move(report), id, action = *action, services = report_action_services(context)] {
        return vertex::report_action_run(report.folder, id, report.text, action, report.title, services);
      });
  if (!done) return common::fail(vertex::report_action_text::kInterrupted);
  return std::move(*done);
}

}  // namespace

// set_answering refuses a name or an answer type that the command table does not declare, so a
// changed answer type has to change in the table too.
void register_result_commands(CommandBodies& bodies) {
  (void)set_answering<vertex::ExportDone>(bodies, "vertex_export", export_body);
  (void)set_answering<vertex::ReportActionDone>(bodies, "vertex_report_action", report_action_body);
}

}  // namespace kavro::app
