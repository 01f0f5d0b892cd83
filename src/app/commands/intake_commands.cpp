/*
 * Binds the attachment commands to the shared intake state and decides which web sources may be
 * handed to the desktop. Each attachment body looks the state up when it is called and answers a
 * fixed text if it is absent. Picking, image actions and reference analysis move their work to the
 * blocking pool, while the shorter commands call the intake functions directly. Picking and
 * analysis first open a session for the chat, which has to be closed here when their job fails.
 */
#include "app/commands/intake_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/native_save.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "common/program_environment.hpp"
#include "common/try.hpp"
#include "common/url/web_address.hpp"
#include "intake/attachment_pick.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/receipts.hpp"
#include "intake/image_action.hpp"
#include "intake/image_view.hpp"
#include "intake/ingest_session.hpp"
#include "intake/intake_queries.hpp"
#include "intake/pasted_attachment.hpp"
#include "intake/reference_analysis.hpp"
#include "intake/reference_registry.hpp"
#include "platform/desktop_open/desktop_open.hpp"
#include "records/attachment_records.hpp"
#include "shell/seam/native_dialogs.hpp"

namespace kavro::app {
namespace {

// Its length, 8, is also the offset at which the authority of an https address begins in the
// checks below.
constexpr std::string_view kHttpsPrefix = "https://";
// What a command answers when set-up registered no intake state.
constexpr std::string_view kNoIntakeStateText = "Adjuntos ocupados";

using Attachments = std::expected<std::vector<records::ChatAttachment>, std::string>;


// The chosen paths: those the interface passed, else the native multi-file dialog's, run on
// the blocking pool.
std::expected<std::vector<std::string>, std::string> picked_paths(CommandContext& context, const nlohmann::json& given) {
  // Anything but an array leads to the dialog. An empty array does not: it comes back as an empty
  // list without asking the person.
  if (given.is_array()) {
    // Counted before any path is copied. This bound covers the paths passed in; the dialog's
    // choice is not counted here.
    if (given.size() > intake::kPickMaxPaths) return std::unexpected(std::string(intake::kPickTooManyText));
    std::vector<std::string> paths;
    for (const auto& path : given) paths.push_back(path.get<std::string>());
    return paths;
  }
  auto dialogs = context.states.get<shell::NativeDialogs>();
  auto chosen = context.runtime.run_blocking([dialogs] {
    return dialogs ? dialogs->open_files(std::string(intake::kPickDialogTitle), {}, true) : std::vector<std::string>{};
  });
  // Two outcomes are kept apart: a job that failed means the picker was unavailable, while an
  // empty list, which a missing dialogs state also gives, counts as cancelled.
  if (!chosen) return std::unexpected(std::string(intake::kPickerUnavailableText));
  if (chosen->empty()) return std::unexpected(std::string(intake::kPickCancelledText));
  return std::move(*chosen);
}

// Paths are settled before the chat's session is opened, so a cancelled dialog or too long a list
// returns with no session to close. After that the ingest runs as a job with the session's cancel
// handle.
Attachments intake_pick_body(CommandContext& context, const CommandArgs& args) {
  auto state = context.states.get<intake::IntakeState>();
  if (!state) return std::unexpected(std::string(kNoIntakeStateText));
  auto paths = KAVRO_TRY(picked_paths(context, args.json("paths")));
  const std::string& chat = args.text("id");
  auto cancel = KAVRO_TRY(intake::intake_begin_chat_ingest(*state, chat));
  // The job owns copies of what it uses: the state by shared pointer, and the chat id as its own
  // string although `chat` is a reference into the arguments.
  auto outcome = context.runtime.run_blocking([state, chat, paths = std::move(paths), cancel] {
    return intake::intake_pick_ingest(*state, chat, paths, cancel);
  });
  if (!outcome) {
    // The ingest never reached its end: the chat's session is closed here, so the next pick runs.
    const std::string interrupted(intake::kPickInterruptedText);
    intake::intake_end_chat_ingest(*state, chat, std::unexpected(interrupted));
    return std::unexpected(interrupted);
  }
  // The picked files are answered without their previews.
  Attachments& picked = *outcome;
  if (picked) {
    for (auto& record : *picked) record.preview.reset();
  }
  // Carries either the records or the ingest's own error; only a job that failed outright was
  // handled above.
  return std::move(picked);
}

// Hands the image action its two ways out to the desktop, a save dialog and an opener, as
// callbacks, and runs it on the blocking pool. The save callback is set even without dialogs, and
// then answers as cancelled.
std::expected<intake::ImageActionDone, std::string> image_action_body(CommandContext& context,
                                                                     const CommandArgs& args) {
  auto state = context.states.get<intake::IntakeState>();
  if (!state) return std::unexpected(std::string(kNoIntakeStateText));
  intake::ImageActionServices services;
  services.save_dialog = native_save_as(context.states.get<shell::NativeDialogs>());
  services.open_path = [](const std::string& path) { return platform::open_with_desktop(path, common::process_environment()); };
  auto done = context.runtime.run_blocking([state, id = args.text("id"), attachment = args.text("attachment"),
                                            action = args.text("action"), data = args.optional_text("data"),
                                            services = std::move(services)] {
    return intake::intake_image_action_run(*state, id, attachment, action, data, services);
  });
  // Only a job that failed gives the interrupted text; an error of the action itself is passed on
  // unchanged by the return below.
  if (!done) return std::unexpected(std::string(intake::image_action_text::kInterrupted));
  return std::move(*done);
}

// Confirmation, intake state and agent are all checked before the session is opened, so a refusal
// on any of them leaves the chat free. The agent is needed because the receipt of the analysis is
// recorded in its conversation.
std::expected<intake::LocalAnalysisReceipt, std::string> analyze_reference_body(CommandContext& context,
                                                                                const CommandArgs& args) {
  if (!args.boolean("confirmed")) return std::unexpected(std::string(intake::kConfirmAnalysisText));
  auto state = context.states.get<intake::IntakeState>();
  if (!state) return std::unexpected(std::string(kNoIntakeStateText));
  auto agent = context.states.get<flow_control::AgentRuntime>();
  if (!agent) return std::unexpected(std::string(intake::kAnalysisInterruptedText));
  const std::string& chat = args.text("id");
  auto cancel = KAVRO_TRY(intake::intake_begin_chat_ingest(*state, chat));
  // Called from within the job, so it keeps the agent alive through its own shared pointer. A
  // receipt that cannot be turned into JSON returns its error to the analysis through the macro.
  intake::AnalysisReceipt record_receipt = [agent](std::string_view conversation,
                                                   const intake::LocalAnalysisReceipt& receipt)
      -> std::expected<void, std::string> {
    return flow_control::agent_record_attachment_receipt(*agent, conversation, KAVRO_TRY(records::to_json_value(receipt)));
  };
  auto done = context.runtime.run_blocking([state, record_receipt, chat, attachment = args.text("attachment"),
                                            profile = args.text("profile"), cancel] {
    return intake::intake_analyze_reference_run(*state, record_receipt, chat, attachment, profile, cancel);
  });
  if (!done) {
    // The analysis never reached its end: the session is closed here, so the next one runs.
    intake::intake_analysis_interrupted(*state, chat);
    return std::unexpected(std::string(intake::kAnalysisInterruptedText));
  }
  return std::move(*done);
}

// Wraps a body that needs only the intake state and the arguments. The state is looked up on each
// call, not at registration, so commands can be registered before the state is loaded.
template <typename Body>
void set_with_state(CommandBodies& bodies, std::string_view name, Body body) {
  (void)bodies.set(name, [body](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto state = context.states.get<intake::IntakeState>();
    if (!state) return std::unexpected(std::string(kNoIntakeStateText));
    return body(*state, args);
  });
}

// A command on the intake state that answers its declared type `T`.
template <typename T, typename Body>
void set_state_answer(CommandBodies& bodies, std::string_view name, Body body) {
  (void)set_answering<T>(bodies, name,
                         [body](CommandContext& context, const CommandArgs& args) -> std::expected<T, std::string> {
                           // The shared pointer stays in this frame while the body runs, so the
                           // reference the body gets remains valid throughout.
                           auto state = context.states.get<intake::IntakeState>();
                           if (!state) return std::unexpected(std::string(kNoIntakeStateText));
                           return body(*state, args);
                         });
}

// A command that answers the chat's attachments as their records' writer writes them.
template <typename Body>
void set_attachments_answer(CommandBodies& bodies, std::string_view name, Body body) {
  set_state_answer<std::vector<records::ChatAttachment>>(bodies, name, std::move(body));
}

// The first three bodies take the whole command context, as they need the runtime and other
// states. The rest go through the wrappers above and see only the intake state, running on the
// thread that calls them.
void register_attachment_commands(CommandBodies& bodies) {
  (void)set_answering<std::vector<records::ChatAttachment>>(bodies, "intake_pick", intake_pick_body);
  (void)set_answering<intake::ImageActionDone>(bodies, "intake_image_action", image_action_body);
  (void)set_answering<intake::LocalAnalysisReceipt>(bodies, "intake_analyze_reference", analyze_reference_body);
  set_attachments_answer(bodies, "intake_paste", [](intake::IntakeState& state, const CommandArgs& args) {
    return intake::intake_paste(state, args.text("id"), args.text("name"), args.text("data"));
  });
  set_state_answer<intake::ImagePreview>(bodies, "intake_image_preview",
                                         [](intake::IntakeState& state, const CommandArgs& args) {
                                           return intake::intake_image_preview(state, args.text("id"),
                                                                               args.text("attachment"));
                                         });
  set_attachments_answer(bodies, "intake_snapshot", [](intake::IntakeState& state, const CommandArgs& args) {
    return intake::intake_snapshot(state, args.text("id"));
  });
  set_state_answer<intake::IntakeProgress>(bodies, "intake_progress", [](intake::IntakeState& state, const CommandArgs& args) {
    return intake::intake_progress(state, args.text("id"));
  });
  set_with_state(bodies, "intake_cancel", [](intake::IntakeState& state, const CommandArgs& args) -> CommandResult {
    // The macro returns early with the error; on success there is no value to report, so the
    // answer is null.
    KAVRO_TRY(intake::intake_cancel(state, args.text("id")));
    return nlohmann::json();
  });
  set_state_answer<std::vector<intake::ReferenceSummary>>(
      bodies, "intake_references",
      [](intake::IntakeState& state, const CommandArgs& args) { return intake::intake_references(state, args.text("id")); });
  set_attachments_answer(bodies, "intake_remove", [](intake::IntakeState& state, const CommandArgs& args) {
    return intake::intake_remove(state, args.text("id"), args.text("attachment"));
  });
}

}  // namespace

// The registry is read first, then the processors are attached, and only then is the state
// registered, so a command that finds it also finds its processors.
StateLoader intake_state_loader() {
  return {"IntakeState", [](SetupContext& context) -> std::expected<void, std::string> {
            auto state = intake::intake_reference_registry_load(context.storage_root);
            state->processors = intake::local_processors();
            context.states.add<intake::IntakeState>("IntakeState", std::move(state));
            return {};
          }};
}

// Parses first and judges the serialised form, then returns that same form. Text that does not
// parse gets one message; every later refusal shares the other.
std::expected<std::string, std::string> source_open_target(std::string_view text) {
  auto address = common::url::web_address_serialised(text);
  if (!address) return std::unexpected(std::string("Fuente inválida"));
  const std::string_view serialised = *address;
  // The authority runs from offset 8 to the first slash, question mark or hash. With a
  // nine-character host and a path, this is 17, and only offsets 8 to 16 are searched for '@', so
  // one in the path or query is no credential. Without a delimiter it is npos and the whole rest
  // is searched.
  const auto authority_end = serialised.find_first_of("/?#", kHttpsPrefix.size());
  const bool credentials =
      serialised.substr(0, authority_end).find('@', kHttpsPrefix.size()) != std::string_view::npos;
  // Both tests are needed: the size rules out a bare prefix, and the offset rules out a delimiter
  // standing right after it, as with an empty host.
  const bool host = serialised.size() > kHttpsPrefix.size() && authority_end != kHttpsPrefix.size();
  // Length and line breaks are judged on the text as given, since the serialised form need not
  // keep them. 4096 bytes pass, 4097 do not. The offsets above mean something only for the https
  // prefix, which is tested here.
  if (!serialised.starts_with(kHttpsPrefix) || !host || credentials || text.size() > kSourceTextLimit ||
      text.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(std::string("Solo fuentes HTTPS sin credenciales"));
  }
  return std::move(*address);
}

void register_intake_commands(CommandBodies& bodies) {
  register_attachment_commands(bodies);
  (void)bodies.set("source_open", [](CommandContext&, const CommandArgs& args) -> CommandResult {
    auto target = KAVRO_TRY(source_open_target(args.text("url")));
    // What is opened is the returned target, not the raw argument, so the checks apply to exactly
    // this string.
    if (!platform::open_with_desktop(target, common::process_environment())) {
      return std::unexpected(std::string("El sistema no pudo abrir la fuente"));
    }
    return nlohmann::json();
  });
}

}  // namespace kavro::app
