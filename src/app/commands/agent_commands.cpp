/*
 * Implements the agent and mission commands and the loader that builds the runtime they share. A
 * body reads and checks its arguments, then calls flow_control or the preview code; several do so
 * as a job on the blocking pool, whose failure becomes an error text. At start-up
 * agent_runtime_loader restores the journal, completes the runtime and only then registers the
 * bodies, each of which holds a shared pointer to it. The conversation store and the journal have
 * separate locks, and both are consulted when a folder is bound to a chat.
 */
#include "app/commands/agent_commands.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "agent/mode.hpp"
#include "agent/operation_registry.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/artifact_opening.hpp"
#include "chat_preview/chat_file_preview.hpp"
#include "chat_preview/preview_watches.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/undo.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/mission_advance.hpp"
#include "operation_areas/operation_areas.hpp"
#include "app/runtime/blocking_jobs.hpp"
#include "app/runtime/task_runtime.hpp"
#include "agent/proposal.hpp"
#include "agent/flow_control.hpp"
#include "agent/mission.hpp"
#include "agent/mission_step.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"
#include "common/confirm_dialog.hpp"
#include "common/http/host_map.hpp"
#include "common/program_environment.hpp"
#include "common/try.hpp"
#include "platform/desktop_open/desktop_open.hpp"
#include "common/wall_clock.hpp"
#include "app/app_handle.hpp"
#include "app/commands/agent_revoke.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/commands/chat_folder_binding.hpp"
#include "vertex/store/vertex_state.hpp"
#include "local/checked_write.hpp"
#include "local/path_rules.hpp"
#include "shell/seam/native_dialogs.hpp"
#include "shell/seam/shell.hpp"

namespace kavro::app {
namespace {

using flow_control::AgentRuntime;

// A value that is not a string and a name that is no mode both give nullopt, so the caller has one
// case to refuse.
std::optional<agent::Mode> mode_named(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return records::enum_from_name<agent::Mode>(value.get_ref<const std::string&>());
}

using SnapshotAnswer = std::expected<flow_control::AgentSnapshot, std::string>;
using OperationAnswer = std::expected<agent::Operation, std::string>;
using MissionAnswer = std::expected<agent::Mission, std::string>;

// The operation a job on the blocking pool gave back; a job that never ended reads as failed.
OperationAnswer operation_answer(std::optional<OperationAnswer> outcome) {
  // Two layers of failure meet here: an empty optional means the job gave no result, while an
  // error inside it is the operation's own and passes through unchanged.
  if (!outcome) return std::unexpected(std::string(kDecideJobFailed));
  return std::move(*outcome);
}

// The conversation store as the folder binding reads it, locked while this lives.
class VertexStoreView final : public LockedConversationStore {
 public:
  // The lock is taken on construction and held until the view is destroyed, so facts read through
  // one view belong to the same state of the store.
  explicit VertexStoreView(vertex::VertexState& state) : lock_(state.lock()) {}
  bool poisoned() const { return lock_.poisoned(); }
  bool history_unreadable() const override { return lock_->history_unreadable; }
  bool turn_running(std::string_view chat) const override { return lock_->running.contains(std::string(chat)); }
  std::optional<ChatFacts> conversation(std::string_view chat) const override {
    for (const auto& conversation : lock_->data.conversations) {
      if (conversation.id != chat) continue;
      ChatFacts facts;
      facts.message_count = conversation.messages.size();
      auto metadata = lock_->data.chat_metadata.find(std::string(chat));
      // This points into the locked store instead of copying, so the facts must not be used after
      // the view is gone.
      if (metadata != lock_->data.chat_metadata.end()) facts.metadata = &metadata->second.get();
      return facts;
    }
    return std::nullopt;
  }

 private:
  // Mutable because the const readers above go through the lock handle to reach the store.
  mutable vertex::VertexState::Lock lock_;
};

SnapshotAnswer agent_scope_body(CommandContext& context, const CommandArgs& args,
                                const std::shared_ptr<AgentRuntime>& runtime) {
  const std::string chat = args.text("id");
  // The limit counts bytes, not characters: 80 plain letters pass, while 41 two-byte letters make
  // 82 bytes and are refused.
  if (chat.empty() || chat.size() > 80) return std::unexpected(std::string("Chat inválido"));
  auto dialogs = context.states.get<shell::NativeDialogs>();
  auto vertex_state = context.states.get<vertex::VertexState>();
  if (!dialogs) return std::unexpected(std::string("Selector no disponible"));
  // The picker waits on a person, so it runs on the blocking pool. The lambda holds its own
  // reference to the dialogs, which keeps them alive for the job.
  auto chosen = context.runtime.run_blocking(
      [dialogs] { return dialogs->pick_folder("KAVRO · Selecciona la carpeta autorizada para este chat"); });
  // The result is nested: the outer optional is empty when the job failed, the inner one when the
  // person picked no folder. Both must be tested before the double dereference below.
  if (!chosen) return std::unexpected(std::string("Selector no disponible"));
  if (!*chosen) return std::unexpected(std::string("Selección cancelada"));
  auto folder = KAVRO_TRY(local::authorize_workspace_root(**chosen));
  if (!vertex_state) return std::unexpected(std::string("Estado ocupado"));

  // The binding logic reaches the journal only through these callbacks. Each captures the runtime
  // by shared pointer, and those that read the journal directly take its lock for their own call
  // only, so no journal lock is held from one callback to the next.
  ChatBindingJournal journal;
  journal.newest_operation_root = [runtime](std::string_view id)
      -> std::expected<std::optional<std::string>, std::string> {
    auto state = runtime->journal_state.lock();
    if (state.poisoned()) return std::unexpected(std::string(flow_control::kStateBusy));
    const auto& operations = state->journal.operations;
    // Goes from the newest operation back and skips those without a root. If a chat's operations
    // have the roots A, B and none, in that order, the answer is B. A chat with no rooted
    // operation gives an empty optional, which is not an error.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
      if (it->conversation == id && it->root) return std::optional<std::string>(it->root->string());
    }
    return std::optional<std::string>();
  };
  // The grant takes the mode chosen in this chat during this run, else Ask: a mode stored before
  // a restart is never granted again without the person choosing it.
  journal.chat_mode = [runtime](std::string_view id) -> std::expected<agent::Mode, std::string> {
    auto state = runtime->journal_state.lock();
    if (state.poisoned()) return std::unexpected(std::string(flow_control::kStateBusy));
    return flow_control::agent_approving_mode(*state, id);
  };
  journal.grant = [runtime](std::string_view id, const std::string& root, agent::Mode mode) {
    return flow_control::agent_grant_permission(*runtime, id, root, mode);
  };
  journal.snapshot = [runtime](std::string_view id) { return flow_control::agent_snapshot(*runtime, id); };
  // Whether the lock is poisoned can be known only once it is held, so the view is built first and
  // tested after. On refusal the view is destroyed and the lock released with it.
  auto lock_store = [vertex_state]() -> std::expected<std::unique_ptr<LockedConversationStore>, std::string> {
    auto view = std::make_unique<VertexStoreView>(*vertex_state);
    if (view->poisoned()) return std::unexpected(std::string(vertex::kStateBusyText));
    return view;
  };
  return chat_workspace_bind(lock_store, chat, folder, journal, local::workspace_root_matches);
}

}  // namespace

ModeQuestion agent_mode_question(agent::Mode mode) {
  // Any mode other than FullControl is worded as Automatic, so this must not be asked about Ask;
  // agent_mode_body calls it for the freer modes only.
  const char* name = mode == agent::Mode::FullControl ? "FullControl" : "Automatic";
  const char* meaning = mode == agent::Mode::FullControl
                            ? "podrá ejecutar sin preguntarte todas las operaciones"
                            : "podrá ejecutar sin preguntarte las operaciones de la carpeta autorizada";
  return {"KAVRO · Modo del agente",
          fmt::format("¿Activar el modo {} para el agente de este chat? Durante esta sesión {}. Puedes volver a Ask "
                      "en cualquier momento.",
                      name, meaning)};
}

namespace {

using Runtime = std::shared_ptr<AgentRuntime>;

SnapshotAnswer agent_snapshot_body(CommandContext&, const CommandArgs& args, const Runtime& runtime) {
  return flow_control::agent_snapshot(*runtime, args.text("id"));
}

SnapshotAnswer agent_mode_body(CommandContext& context, const CommandArgs& args, const Runtime& runtime) {
  auto mode = mode_named(args.json("mode"));
  if (!mode) return std::unexpected(std::string(flow_control::kConfirmScopeText));
  // The page's own confirmation is a first condition for leaving Ask. It does not replace the
  // native box, which is prepared below and asked separately.
  if (*mode != agent::Mode::Ask && !args.boolean("confirmed")) {
    return std::unexpected(std::string(flow_control::kConfirmScopeText));
  }
  // Stays empty for Ask, so going back to the strictest mode needs no confirmation.
  std::function<bool()> confirm;
  if (*mode != agent::Mode::Ask) {
    // Only the person grants a freer mode, through the native box, never the page alone.
    common::ConfirmDialog dialog = native_confirmation(context.states);
    // The dialog and the wording are captured by value, so the callback does not depend on this
    // frame. Nothing is shown here: the box opens when the callback is called.
    confirm = [dialog, question = agent_mode_question(*mode)] {
      return common::native_confirm_dialog(dialog, question.title, question.text);
    };
  }
  return flow_control::agent_select_mode(*runtime, args.text("id"), *mode, confirm);
}

OperationAnswer agent_run_body(CommandContext& context, const CommandArgs& args, const Runtime& runtime) {
  const std::string chat = args.text("id");
  // The arguments are const, so the proposal is copied into a temporary that the reader may take
  // over. A proposal that does not read ends the command before any job starts or progress is
  // sent.
  auto proposal = KAVRO_TRY(records::from_json_value<agent::Proposal>(nlohmann::json(args.json("proposal"))));
  // A proposal is refused while a mission is active in the chat, so that a single operation does
  // not mix with the mission's steps.
  KAVRO_TRY(flow_control::mission_ensure_none_active(*runtime, chat));
  // The channel may be null, so each send tests it; the command's result does not depend on anyone
  // listening.
  auto channel = args.channel("onEvent");
  return operation_answer(context.runtime.run_blocking([runtime, chat, channel, proposal = std::move(proposal)] {
    if (channel) channel->send(nlohmann::json{{"capability", proposal.capability}, {"stage", "Evaluando permisos"}});
    auto result = flow_control::agent_submit_proposal(*runtime, chat, proposal);
    // Sent whether the submission succeeded or failed, so this stage marks the end of the attempt
    // and not its success. The outcome itself is in the returned result.
    if (channel) channel->send(nlohmann::json{{"stage", "Resultado registrado"}});
    return result;
  }));
}

OperationAnswer agent_decide_body(CommandContext& context, const CommandArgs& args, const Runtime& runtime) {
  const std::string chat = args.text("id");
  // The same mission test as in agent_run_body, made before the job is queued so that a refusal
  // takes no place on the pool.
  KAVRO_TRY(flow_control::mission_ensure_none_active(*runtime, chat));
  return operation_answer(context.runtime.run_blocking(
      [runtime, chat, operation = args.text("operation"), decision = args.text("decision")] {
        return flow_control::agent_decide_operation(*runtime, chat, operation, decision);
      }));
}

// An undo is allowed while a mission runs: no mission check.
OperationAnswer agent_undo_body(CommandContext& context, const CommandArgs& args, const Runtime& runtime) {
  return operation_answer(
      context.runtime.run_blocking([runtime, chat = args.text("id"), operation = args.text("operation")] {
        return flow_control::agent_undo_operation(*runtime, chat, operation);
      }));
}

// Each listed value read as a record; the first that does not read refuses them all. A value
// that is not a list gives none.
template <typename Record>
std::expected<std::vector<Record>, std::string> records_listed(const nlohmann::json& listed) {
  std::vector<Record> out;
  if (!listed.is_array()) return out;
  // Each element is copied for the reader, and the order of the list is kept. With a bad second
  // element of three, the third is not read and the first is discarded.
  for (const auto& value : listed) out.push_back(KAVRO_TRY(records::from_json_value<Record>(nlohmann::json(value))));
  return out;
}

MissionAnswer mission_create_body(CommandContext&, const CommandArgs& args, const Runtime& runtime) {
  std::vector<agent::MissionStep> steps;
  // Steps are read before controls, so when both hold an error the step's is reported. Nothing is
  // created until both lists have been read in full.
  for (const auto& value : args.json("steps")) {
    steps.push_back(KAVRO_TRY(records::from_json_value<agent::MissionStep>(nlohmann::json(value))));
  }
  auto controls = KAVRO_TRY(records_listed<agent::FlowControl>(args.json("controls")));
  return flow_control::mission_create_from_plan(*runtime, args.text("id"), args.text("objective"), std::move(steps),
                                                std::move(controls));
}

MissionAnswer mission_cancel_body(CommandContext&, const CommandArgs& args, const Runtime& runtime) {
  return flow_control::mission_cancel(*runtime, args.text("id"), args.text("mission"));
}

MissionAnswer mission_run_body(CommandContext& context, const CommandArgs& args, const Runtime& runtime) {
  const std::string chat = args.text("id");
  // This stops a run from starting while the chat has an active mission; the mission to run is
  // named by its own id and is looked up later, inside the job.
  KAVRO_TRY(flow_control::mission_ensure_none_active(*runtime, chat));
  return run_job<agent::Mission>(context.runtime, kMissionJobFailed, [runtime, chat, mission = args.text("mission")] {
    return flow_control::mission_advance(*runtime, chat, mission);
  });
}

CommandResult agent_open_artifact_body(CommandContext&, const CommandArgs& args, const Runtime& runtime) {
  const auto environment = common::process_environment();
  // The opener captures the environment by reference, so it may be used only during this call. An
  // error from it or from the lookup of the artifact ends the command here.
  KAVRO_TRY(flow_control::agent_open_artifact(
      *runtime, args.text("id"), args.text("operation"),
      [&environment](const std::string& path) { return platform::open_with_desktop(path, environment); }));
  // Success has no data to report, so the answer is a JSON null.
  return nlohmann::json();
}

// The file is read and checked under the journal lock on the blocking pool; a failed job reads as
// a failed read.
std::expected<chat_preview::FilePreview, std::string> agent_preview_body(CommandContext& context,
                                                                        const CommandArgs& args,
                                                                        const Runtime& runtime) {
  return run_job<chat_preview::FilePreview>(
      context.runtime, kPreviewJobFailed,
      [runtime, chat = args.text("id"), operation = args.optional_text("operation"), path = args.text("path")] {
        // The PDF runtime is worked out inside the job, on the pool thread, and not on the thread
        // that received the command.
        return chat_preview::agent_read_chat_file(*runtime, chat, operation, path,
                                                  pdf_processing::pdf_runtime_from_process());
      });
}

// The files that the calling window's side panel shows, watched on disk: a change of one reaches
// that window as "kavro-file-changed" {chat, path}. A window that has closed hears nothing more
// and its watches end.
std::expected<std::vector<std::string>, std::string> agent_preview_watch_body(CommandContext& context,
                                                                              const CommandArgs& args,
                                                                              const Runtime& runtime) {
  auto watches = context.states.get<chat_preview::PreviewWatches>();
  if (!watches) {
    return std::unexpected(fmt::format("state not managed for field `PreviewWatches` on command `{}`", context.command));
  }
  std::vector<std::string> paths;
  for (const auto& path : args.json("paths")) paths.push_back(path.get<std::string>());
  // An owned copy of the label, because the callback below outlives this command.
  const std::string window(context.calling_window);
  AppHandle* app = context.app;
  // The callback is handed to the watches themselves. A strong pointer in it would let them keep
  // themselves alive through their own callback.
  std::weak_ptr<chat_preview::PreviewWatches> owner = watches;
  auto tell = [app, window, owner](const std::string& chat, const std::string& path) {
    if (app == nullptr) return;
    // The shell may be touched on the main thread only, so the window test and the event are both
    // posted there. The values are captured by copy because the work runs after this callback has
    // returned.
    app->run_on_main([app, window, owner, chat, path] {
      // Without a shell there is no window list to ask, so the event is sent anyway. With one, a
      // closed window has its watches dropped instead, provided their owner still exists.
      if (const shell::Shell* desktop = app->shell(); desktop != nullptr && !desktop->has_window(window)) {
        if (auto gone = owner.lock()) gone->forget(window);
        return;
      }
      app->emit_event(window, chat_preview::kFileChangedEvent, nlohmann::json{{"chat", chat}, {"path", path}});
    });
  };
  return watches->watch(*runtime, window, args.text("id"), paths, std::move(tell));
}

CommandResult agent_stop_body(CommandContext&, const CommandArgs& args, const Runtime& runtime) {
  flow_control::agent_stop(*runtime, args.optional_text("id"));
  return nlohmann::json();
}

using AgentBody = CommandResult (*)(CommandContext&, const CommandArgs&, const Runtime&);

// Used for bodies that build their JSON answer themselves. The stored lambda holds the shared
// runtime, so the runtime lives at least as long as the registered command.
void set_agent_body(CommandBodies& bodies, std::string_view name, const Runtime& runtime, AgentBody body) {
  (void)bodies.set(name, [runtime, body](CommandContext& context, const CommandArgs& args) -> CommandResult {
    return body(context, args, runtime);
  });
}

// A body that returns its command's declared record.
template <class T>
void set_agent_answer(CommandBodies& bodies, std::string_view name, const Runtime& runtime,
                      std::expected<T, std::string> (*body)(CommandContext&, const CommandArgs&, const Runtime&)) {
  (void)set_answering<T>(bodies, name, [runtime, body](CommandContext& context, const CommandArgs& args) {
    // The record type is deduced from the body's return type, so a registration cannot name a type
    // that differs from what the body gives back.
    return body(context, args, runtime);
  });
}

}  // namespace

void register_agent_commands(CommandBodies& bodies, std::shared_ptr<AgentRuntime> runtime) {
  set_agent_answer(bodies, "agent_snapshot", runtime, agent_snapshot_body);
  // Revoking is registered through its own function, which receives the two steps as callbacks and
  // so needs no access to the runtime.
  register_agent_revoke_command(
      bodies, AgentRevokeSteps{
                  .revoke = [runtime](std::string_view chat) { return flow_control::agent_revoke(*runtime, chat); },
                  .snapshot = [runtime](std::string_view chat) { return flow_control::agent_snapshot(*runtime, chat); },
              });
  set_agent_answer(bodies, "agent_mode", runtime, agent_mode_body);
  set_agent_answer(bodies, "agent_run", runtime, agent_run_body);
  set_agent_answer(bodies, "agent_decide", runtime, agent_decide_body);
  set_agent_answer(bodies, "agent_undo", runtime, agent_undo_body);
  set_agent_answer(bodies, "mission_create", runtime, mission_create_body);
  set_agent_answer(bodies, "mission_cancel", runtime, mission_cancel_body);
  set_agent_answer(bodies, "mission_run", runtime, mission_run_body);
  set_agent_answer(bodies, "agent_scope", runtime, agent_scope_body);
  set_agent_body(bodies, "agent_open_artifact", runtime, agent_open_artifact_body);
  set_agent_answer(bodies, "agent_preview", runtime, agent_preview_body);
  set_agent_answer(bodies, "agent_preview_watch", runtime, agent_preview_watch_body);
  set_agent_body(bodies, "agent_stop", runtime, agent_stop_body);
}

StateLoader agent_runtime_loader() {
  return {"AgentRuntime", [](SetupContext& context) -> std::expected<void, std::string> {
            // Built first because it can fail: an error here returns before the journal is
            // restored or any command is registered.
            auto operations = KAVRO_TRY(operation_areas::build_operation_registry());
            auto runtime = flow_control::agent_journal_restore(context.storage_root,
                                                               context.states.get<common::WallClock>());
            // These states are fetched once and kept in the runtime, so one added after this
            // loader has run would not be picked up.
            runtime->host_map = context.states.get<common::http::HostMap>();
            runtime->workspace_runner = context.states.get<agent::WorkspaceRunnerScript>();
            runtime->operations = std::move(operations);
            context.states.add<AgentRuntime>("AgentRuntime", runtime);
            // Comes last, so that no command can be called on a runtime whose operations are not
            // yet in place.
            register_agent_commands(context.bodies, runtime);
            return {};
          }};
}

}  // namespace kavro::app
