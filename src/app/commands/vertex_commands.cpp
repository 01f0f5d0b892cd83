/*
 * Sets up the conversation store and registers the command bodies that work on it.
 * load_vertex_state creates the store state, the cloud connection and the memory map state, starts
 * the read of the store, and then binds commands whose closures share these objects. Per call, a
 * body reads its arguments, sends slow work to the blocking pool where needed, and returns a typed
 * answer or an error text. Bodies that need the agent, voice or attachment states get them from
 * the managed states during set-up, so the order of registration decides which commands exist.
 */
#include "app/commands/vertex_commands.hpp"

#include "app/app_events.hpp"
#include "app/app_handle.hpp"
#include "shell/seam/shell.hpp"

#include "common/http/host_map.hpp"
#include "common/try.hpp"
#include "common/wall_clock.hpp"
#include "vertex/connection/adc_token.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/connect_command.hpp"
#include "vertex/store/chat_trash.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "vertex/connection/manage_action.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/connection/version_command.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "vertex/generation/history_compaction.hpp"
#include "vertex/generation/plain_generation.hpp"
#include "vertex/pipeline/chat_commands.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/steer_commands.hpp"
#include "vertex/search/chat_search.hpp"
#include "vertex/voice/voice_state.hpp"
#include "flow_control/agent_runtime.hpp"
#include "intake/batch_attach.hpp"
#include "intake/local_preparation.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "records/attachment_records.hpp"
#include "common/wait_clock.hpp"
#include "app/commands/turn_event_channel.hpp"
#include "app/commands/chat_files_purge.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/commands/voice_commands.hpp"
#include "app/commands/schedule_commands.hpp"
#include "app/commands/import_commands.hpp"
#include "app/commands/store_start_read.hpp"
#include "app/managed_states.hpp"
#include "app/setup_states.hpp"
#include "app/runtime/task_runtime.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

// Whether chat `id` runs a mission; the objectives' lock is taken alone.
bool mission_runs(flow_control::AgentRuntime& agent, const std::string& id) {
  auto active = agent.active_objectives.lock();
  // A poisoned lock counts as a running mission: when the list of objectives cannot be relied on,
  // the chat is kept and not trashed.
  return active.poisoned() || active->contains(id);
}

using vertex::pipeline::ChatTurnServices;

// Commands without a result of their own, such as vertex_cancel and vertex_connect, answer success
// with JSON null.
std::expected<nlohmann::json, std::string> as_result(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return nlohmann::json();
}

// The chats a store read gives with their messages (`open`, `load`), checked.
std::expected<vertex::ReadScope, std::string> read_scope(const CommandArgs& args) {
  const auto ids = [](const nlohmann::json& list) {
    std::vector<std::string> named;
    // `get` throws on an element that is not a string, so the lists must hold only strings by the
    // time they get here.
    for (const nlohmann::json& id : list) named.push_back(id.get<std::string>());
    return named;
  };
  const nlohmann::json& open = args.json("open");
  // A missing `open` and an empty one stay different: anything but an array gives nullopt, while
  // [] gives an empty list. For `load` there is no such difference, since null and [] both yield
  // no ids.
  return vertex::read_scope_of(open.is_array() ? std::optional(ids(open)) : std::nullopt, ids(args.json("load")));
}

// The services of the turns of one call: the shared states, and the blocking pool of the
// runtime the call runs on, which also shows the call's native confirmations.
ChatTurnServices turn_services(const ChatTurnServices& shared, CommandContext& call) {
  // A copy, so that the fields set below belong to this call alone. The pointers and closures in
  // the copy still lead to the shared states.
  ChatTurnServices services = shared;
  TaskRuntime& runtime = call.runtime;
  // Holds the runtime by reference, so the runtime must outlive each turn that can still post a
  // job through these services.
  services.post_blocking = [&runtime](std::function<void()> job) { runtime.post_blocking(std::move(job)); };
  services.confirm = native_confirmation_on_blocking_pool(call.states, runtime);
  services.caller = call.calling_window;
  return services;
}

// The new version of an earlier turn that a send asks for, when it names one (`edit`).
std::optional<vertex::pipeline::TurnEdit> turn_edit_of(const CommandArgs& args) {
  const std::optional<std::uint64_t> index = args.optional_integer("edit");
  // The test is for presence and not for the value, so an `edit` of 0 is a real index. Without
  // `edit`, the arguments `previous` and `keep` have no effect.
  if (!index) return std::nullopt;
  vertex::pipeline::TurnEdit edit{.index = *index, .previous = args.optional_integer("previous"), .keep = {}};
  for (const nlohmann::json& id : args.json("keep")) edit.keep.push_back(id.get<std::string>());
  return edit;
}

// The turn's access to the chat's attachments in the intake state.
vertex::pipeline::ChatAttachments chat_attachments(std::shared_ptr<intake::IntakeState> intake) {
  using Values = std::expected<std::vector<nlohmann::json>, std::string>;
  // Each closure owns a share of the intake state, so the access stays usable for as long as a
  // turn's services hold it.
  vertex::pipeline::ChatAttachments access;
  access.records = [intake](std::string_view chat) -> Values {
    auto attachments = KAVRO_TRY(intake::intake_chat_attachments(*intake, chat));
    auto values = KAVRO_TRY(records::chat_attachments_to_json_value(attachments));
    // The records come back as one JSON array, which is split here so that the turn gets one value
    // per attachment.
    return std::vector<nlohmann::json>(values.begin(), values.end());
  };
  access.select_parts = [intake](std::string_view chat, const std::vector<std::string>& ids) {
    return intake::intake_select_chat_attachments(*intake, chat, ids);
  };
  access.prepare_local = [intake](std::string_view chat, const common::CancelFlag& cancel,
                                  const std::vector<std::string>& ids) {
    return intake::intake_prepare_local(*intake, chat, cancel, ids);
  };
  access.remove = [intake](std::string_view chat, const std::vector<std::string>& ids) {
    intake::intake_remove_chat_attachments(*intake, chat, ids);
  };
  return access;
}

// Registers the chat command bodies over the loaded store, the cloud connection and the memory
// map's state (refreshed in the background after turns). The agent runtime is taken from the
// managed states, where the agent journal's loader put it.
void register_chat_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state,
                            std::shared_ptr<vertex::CloudConnection> cloud,
                            std::shared_ptr<vertex::memory_map::MemoryMapState> memory) {
  (void)set_answering<vertex::pipeline::ContextFigures>(context.bodies, "vertex_context",
                                                        [state](CommandContext&, const CommandArgs& args) {
                                                          return vertex::pipeline::vertex_context(*state, args.text("id"));
                                                        });
  (void)set_answering<std::vector<std::string>>(context.bodies, "vertex_running",
                                                [state](CommandContext&, const CommandArgs&) {
                                                  return vertex::pipeline::vertex_running(*state);
                                                });
  (void)set_answering<vertex::pipeline::ReportPreview>(
      context.bodies, "vertex_report_preview", [state](CommandContext&, const CommandArgs& args) {
        return vertex::pipeline::vertex_report_preview(*state, args.text("id"), args.integer("index"));
      });

  // The bodies registered so far need only the store, so they remain available when the return
  // below is taken.
  auto agent = context.states.get<flow_control::AgentRuntime>();
  if (!agent) return;  // without the agent journal no turn can run; the turn commands stay unbuilt
  (void)set_answering<vertex::pipeline::SteerReceived>(
      context.bodies, "vertex_steer", [state, agent, cloud](CommandContext&, const CommandArgs& args) {
        return vertex::pipeline::vertex_steer(*state, *agent, cloud->now_ms(), args.text("id"), args.text("message"));
      });

  // Filled in completely before a command body captures it, and from then on only read:
  // turn_services copies it for each call. The closures stored in it capture the single states and
  // not `shared` itself, which would make it own itself and never be freed.
  auto shared = std::make_shared<ChatTurnServices>();
  shared->vertex = state;
  shared->agent = agent;
  shared->cloud = cloud;
  // Without an intake state the attachment callbacks stay as they were constructed, and the turn
  // commands are registered all the same.
  if (auto intake = context.states.get<intake::IntakeState>()) shared->attachments = chat_attachments(intake);
  shared->media = context.states.get<vertex::media_gen::GeneratedMediaState>();
  shared->access_token = [cloud] { return vertex::adc_access_token(*cloud); };
  shared->now_ms = [cloud] { return cloud->now_ms(); };
  // The closure below keeps this pointer after set-up has returned, so the runtime must live
  // longer than the registered bodies.
  TaskRuntime* runtime = &context.runtime;
  shared->refresh_memory_map = [memory, cloud, runtime, root = context.storage_root](const vertex::Data& snapshot) {
    // One reading of the clock serves both the due check and the start, so the refresh is started
    // with the same time at which it was found due.
    const std::uint64_t now = cloud->now_ms();
    // Ends the common case early, before a model is built or a snapshot of the store's data is
    // made.
    if (!vertex::memory_map::memory_map_refresh_due(*memory, now)) return;
    // The model's closures hold the cloud connection by shared pointer and nothing of the calling
    // turn, so the model can be moved into a refresh that goes on after this callback returns.
    vertex::memory_map::MemoryMapModel model;
    model.fetch_token = [cloud] { return std::optional(vertex::adc_access_token(*cloud)); };
    model.generate = [cloud](const std::string& token, const std::string& prompt) {
      common::SteadyWaitClock clock;
      return vertex::stream_generate_plain(*cloud, token, prompt, clock);
    };
    // The `true` stands where vertex_memory_map passes its `refresh` argument, so a refresh found
    // due takes its snapshot as one asked for by the user does.
    vertex::memory_map::memory_map_refresh_start(memory, vertex::memory_map::memory_map_snapshot(*memory, snapshot, true), root,
                                                 std::move(model), now,
                                         [runtime](std::function<void()> job) { runtime->post_blocking(std::move(job)); });
  };
  auto voice = context.states.get<vertex::voice::VoiceState>();
  // Send, resume and answer all lie below this return, so none of them is registered without a
  // voice state, although only vertex_send hands it on.
  if (!voice) return;

  // The turn commands need the attachment state of their table row only once its owner is
  // built; until then they run without it.
  using vertex::pipeline::TurnRecord;
  using vertex::pipeline::turn_record_of;
  (void)set_answering<TurnRecord>(
      context.bodies, "vertex_send",
      [shared, voice](CommandContext& call, const CommandArgs& args) {
        // The services live in this body's frame and are handed to the pipeline call, which gives
        // its result before they go.
        ChatTurnServices services = turn_services(*shared, call);
        // `research` and `dictation` are passed on as optionals, so the pipeline can tell an
        // absent value from a given one. `record` is settled here: absent counts as true, and only
        // an explicit false turns it off.
        return turn_record_of(vertex::pipeline::vertex_send(
                                  services, *voice,
                                  {args.text("id"), args.text("message"), turn_event_channel(args.channel("onEvent")),
                                   args.optional_boolean("research"), args.optional_text("dictation"), turn_edit_of(args)}),
                              args.optional_boolean("record").value_or(true));
      },
      false);
  (void)set_answering<TurnRecord>(
      context.bodies, "vertex_resume",
      [shared](CommandContext& call, const CommandArgs& args) {
        ChatTurnServices services = turn_services(*shared, call);
        // Resuming takes no new message, only the chat and a fresh channel for the events of this
        // call.
        return turn_record_of(
            vertex::pipeline::vertex_resume(services, args.text("id"), turn_event_channel(args.channel("onEvent"))),
            args.optional_boolean("record").value_or(true));
      },
      false);
  (void)set_answering<TurnRecord>(
      context.bodies, "vertex_answer",
      [shared](CommandContext& call, const CommandArgs& args) {
        ChatTurnServices services = turn_services(*shared, call);
        // The answer is tied to a place in the chat by `index`, which is required here, unlike the
        // optional `edit` of a send.
        return turn_record_of(vertex::pipeline::vertex_answer(services, args.text("id"), args.integer("index"),
                                                              args.text("answer"),
                                                              turn_event_channel(args.channel("onEvent"))),
                              args.optional_boolean("record").value_or(true));
      },
      false);
}

}  // namespace

// Must run after the host map, the clock, the agent runtime and the voice state have been
// registered: each is looked up once during set-up, and one added later is not noticed by the
// closures made here.
void load_vertex_state(SetupContext& context) {
  auto state = std::make_shared<vertex::VertexState>();
  vertex::CloudSettings settings;
  settings.host_map = context.states.get<common::http::HostMap>();
  settings.clock = context.states.get<common::WallClock>();
  auto cloud = std::make_shared<vertex::CloudConnection>(std::move(settings));
  auto memory = std::make_shared<vertex::memory_map::MemoryMapState>();
  // The purge gets the same memory map state that the chat commands and vertex_memory_map use, so
  // all of them act on one map.
  const vertex::ChatFilesPurge purge = chat_files_purge(context.storage_root, context.states, memory);
  // Once read, before any call finds it: every window reads the store again once a change is
  // saved, whichever window or task made it, but the window whose call answered it with the store
  // or reads it once answered (a turn's end); then the chats kept 30 days in the Papelera go.
  auto loaded = [app = context.app, cloud, purge](vertex::VertexStore& store) {
    // Without an app there is no window to tell, so `saved` stays unset, while the trash sweep
    // below is started in either case.
    if (app) {
      store.writer->saved = [app](std::uint64_t number, const std::string& answered) {
        // The text is built where the change was saved, and the main thread gets its own copies:
        // revision 7 travels as {"revision":7}, whatever happens to the store meanwhile.
        app->run_on_main([app, answered, text = nlohmann::json{{"revision", number}}.dump()] {
          // The shell is asked for only when the event is sent, and if there is none by then, the
          // event is dropped.
          if (shell::Shell* shell = app->shell()) shell->emit_event_to_others(answered, kStoreEvent, text);
        });
      };
    }
    // This callback runs while the reader still holds the store's lock, so it has to work on the
    // `store` it is given and must not lock the state again.
    vertex::vertex_trash_start_sweep(store, cloud->clock(), purge);
  };
  // The chats are folded for the search as soon as the store is read, not at the first query.
  auto fold = [state] { vertex::search::fold_ahead_of_search(*state); };
  // Comes before the state is registered. With a window this returns once the reading thread holds
  // the lock, and without one the store has been read by then, so a caller that finds the state
  // and locks it does not see it unread.
  read_store_at_start(context, state, context.storage_root, vertex::configured_identity(), std::move(loaded),
                      std::move(fold));
  context.states.add<vertex::VertexState>("VertexState", state);
  context.states.add<vertex::CloudConnection>("CloudConnection", cloud);

  (void)set_answering<vertex::Data>(context.bodies, "vertex_snapshot", [state](CommandContext&, const CommandArgs&) {
    return vertex::vertex_snapshot(*state);
  });
  // May be null, and then vertex_manage skips the mission check and trashes without it.
  auto agent = context.states.get<flow_control::AgentRuntime>();
  (void)set_answering<vertex::StoreChanges>(context.bodies, "vertex_changes", [state](CommandContext&, const CommandArgs& args) {
    auto scope = read_scope(args);
    // The whole type is spelled out because the lambda's return type is deduced, and both of its
    // returns must agree.
    if (!scope) return std::expected<vertex::StoreChanges, std::string>(std::unexpected(std::move(scope.error())));
    return vertex::vertex_changes(*state, args.optional_integer("since"), *scope);
  });
  (void)set_answering<vertex::StoreChanges>(context.bodies, "vertex_manage", [state, cloud, purge, agent](CommandContext& call,
                                                                                                         const CommandArgs& args) {
    const std::string action = args.text("action");
    const std::string id = args.text("id");
    // A chat whose mission runs stays until the mission is stopped (taken before the store's lock).
    if (action == vertex::manage_action::kTrash && agent && mission_runs(*agent, id)) {
      return std::expected<vertex::StoreChanges, std::string>(std::unexpected(std::string(vertex::kTrashBusy)));
    }
    const std::string value = args.text("value");
    // The request below takes the locale as a view of this string, so the local has to live until
    // vertex_manage returns.
    const std::optional<std::string> locale = args.optional_text("locale");
    const std::optional<std::uint64_t> since = args.optional_integer("since");
    auto scope = read_scope(args);
    if (!scope) return std::expected<vertex::StoreChanges, std::string>(std::unexpected(std::move(scope.error())));
    // An absent `confirmed` counts as false, so a discard is confirmed only by an explicit true.
    // The calling window and the purge go along beside the request.
    return vertex::vertex_manage(*state, cloud->clock(),
                                 {.action = action,
                                  .id = id,
                                  .value = value,
                                  .locale = locale ? std::optional<std::string_view>(*locale) : std::nullopt,
                                  .discard_confirmed = args.optional_boolean("confirmed").value_or(false),
                                  .since = since,
                                  .scope = std::move(*scope)},
                                 call.calling_window, purge);
  });
  (void)set_answering<vertex::StoreChanges>(context.bodies, "vertex_version", [state](CommandContext& call,
                                                                                     const CommandArgs& args) {
    // The scope is checked before the version is changed, so a bad list of chats leaves the store
    // as it was.
    auto scope = read_scope(args);
    if (!scope) return std::expected<vertex::StoreChanges, std::string>(std::unexpected(std::move(scope.error())));
    return vertex::vertex_version(*state,
                                  {.id = args.text("id"),
                                   .at = args.integer("at"),
                                   .version = args.integer("version"),
                                   .since = args.optional_integer("since"),
                                   .scope = std::move(*scope)},
                                  call.calling_window);
  });
  register_import_commands(context, state);
  // Off the main thread: a search folds what changed in the store since the last one.
  (void)set_answering<vertex::search::SearchResults>(context.bodies, "vertex_search", [state](CommandContext& call,
                                                                                             const CommandArgs& args) {
    // The request owns its strings and is moved into the job, which therefore does not depend on
    // `args`. Without paging arguments the search starts at offset 0 with the default limit.
    vertex::search::SearchRequest request{.query = args.text("query"),
                                          .chat = args.optional_text("chat"),
                                          .offset = args.optional_integer("offset").value_or(0),
                                          .limit = args.optional_integer("limit").value_or(vertex::search::kDefaultLimit)};
    auto found = call.runtime.run_blocking([state, request = std::move(request)] {
      return vertex::search::vertex_search(*state, request);
    });
    // Only a job that gave no result is told as busy. An error of the search itself is inside
    // `*found` and is returned as it stands.
    if (!found) return std::expected<vertex::search::SearchResults, std::string>(std::unexpected(std::string(vertex::kStateBusyText)));
    return std::move(*found);
  });
  // A cancel also stops the running dictation, whatever chat it names.
  if (auto voice = context.states.get<vertex::voice::VoiceState>()) {
    (void)context.bodies.set("vertex_cancel", [state, voice](CommandContext&, const CommandArgs& args) -> CommandResult {
      // The id stays optional, so a call that names no chat still reaches vertex_cancel. The raw
      // pointer to the dictation flag stays valid because this closure owns a share of the voice
      // state.
      return as_result(vertex::vertex_cancel(*state, voice->dictation_cancel.get(), args.optional_text("id")));
    });
  }
  (void)context.bodies.set("vertex_connect", [state, cloud](CommandContext& call, const CommandArgs&) -> CommandResult {
    // A token of another account is refused naming both accounts.
    auto token = call.runtime.run_blocking([cloud]() -> std::expected<std::string, std::string> {
      auto checked = vertex::adc_access_token_checked(*cloud);
      if (!checked) return std::unexpected(vertex::connect_failure_text(checked.error(), cloud->identity()));
      return std::move(*checked);
    });
    // The token result is handed on without being unwrapped, so vertex_connect also receives a
    // failed fetch and decides what to do with it.
    return as_result(vertex::vertex_connect(*state, cloud->identity(), cloud->clock(), token));
  });
  (void)set_answering<vertex::CompactionDone>(context.bodies, "vertex_compact", [state, cloud](CommandContext& call,
                                                                                               const CommandArgs& args) {
    const auto channel = args.channel("onEvent");
    // The channel is optional, and without one the messages are dropped. The result of `send` is
    // not looked at, so a closed channel does not by itself stop the compaction.
    vertex::GenerationSink on_event = [channel](const nlohmann::json& message) {
      if (channel) channel->send(message);
    };
    // Refers to `call`, so it may be used only while this body runs. The token is fetched on the
    // blocking pool, and compact_history decides when to ask for it.
    vertex::AccessTokenFetch fetch_token = [&call, cloud] {
      return call.runtime.run_blocking([cloud] { return vertex::adc_access_token(*cloud); });
    };
    return vertex::compact_history(*state, *cloud, args.text("id"), on_event, fetch_token);
  });

  register_voice_commands(context, cloud);
  // Has to come after "VertexState" is added above, because it looks the store up by type and
  // registers nothing when it is absent.
  register_schedule_commands(context, cloud);
  register_chat_commands(context, state, cloud, memory);
  context.states.add<vertex::memory_map::MemoryMapState>("MemoryMapState", memory);
  using MemoryMapAnswer = std::expected<vertex::memory_map::MemoryMapView, std::string>;
  (void)set_answering<vertex::memory_map::MemoryMapView>(context.bodies, "vertex_memory_map", [state, cloud, memory](
      CommandContext& call, const CommandArgs& args) -> MemoryMapAnswer {
    // Declared outside the block so that they outlive the lock: the data is gathered under it,
    // while the token and the generated text are fetched after it is released.
    vertex::memory_map::MemoryMapSnapshot snapshot;
    std::filesystem::path root;
    {
      auto store = state->lock();
      // Both refusals come before the snapshot, so a map is not built from a store with a poisoned
      // lock or an unreadable history.
      if (store.poisoned()) return std::unexpected(std::string(vertex::kStateBusyText));
      if (auto notice = vertex::history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
      snapshot = vertex::memory_map::memory_map_snapshot(*memory, store->data, args.boolean("refresh"));
      // Copied while the lock is held, since the store must not be touched once the block ends.
      root = store->folder;
    }
    vertex::memory_map::MemoryMapModel model;
    // Unlike the model of the refresh after a turn, this one refers to `call` and goes through its
    // runtime, so it must not be kept beyond this body.
    model.fetch_token = [&call, cloud] {
      return call.runtime.run_blocking([cloud] { return vertex::adc_access_token(*cloud); });
    };
    model.generate = [cloud](const std::string& token, const std::string& prompt) {
      common::SteadyWaitClock clock;
      return vertex::stream_generate_plain(*cloud, token, prompt, clock);
    };
    // The caller waits for the view, where the refresh after a turn is only started. The same
    // `refresh` flag goes to the snapshot and to this call, so the two must be changed together.
    return vertex::memory_map::memory_map_refresh(*memory, root, std::move(snapshot), args.boolean("refresh"), model);
  });
}

}  // namespace kavro::app
