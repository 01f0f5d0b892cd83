/*
 * Loads the conversation store, builds the cloud connection and registers the commands that work
 * on them. The store, the connection and the memory map's state are shared pointers captured by
 * the command bodies, so all of them act on the same objects. The host map and wall clock are
 * taken from the managed states while the connection is being built, so they have to be registered
 * earlier. Commands that need an access token during a call fetch it through the runtime's
 * run_blocking.
 */
#include "lib/vertex_commands.hpp"

#include "common/http/host_map.hpp"
#include "gateway/shared/wall_clock.hpp"
#include "gateway/vertex/connection/adc_token.hpp"
#include "gateway/vertex/connection/cloud_connection.hpp"
#include "gateway/vertex/connection/connect_command.hpp"
#include "gateway/vertex/connection/conversation_commands.hpp"
#include "gateway/vertex/connection/store_file.hpp"
#include "gateway/memory_map/memory_map_refresh.hpp"
#include "gateway/vertex/generation/history_compaction.hpp"
#include "gateway/vertex/generation/plain_generation.hpp"
#include "lib/chat_commands.hpp"
#include "lib/command_bodies.hpp"
#include "lib/managed_states.hpp"
#include "lib/setup_states.hpp"
#include "lib/task_runtime.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

// Turns an outcome without a value into a command result: success becomes JSON null, and an error
// text passes through unchanged.
std::expected<nlohmann::json, std::string> as_result(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return nlohmann::json();
}

}  // namespace

void load_vertex_state(SetupContext& context) {
  auto state = vertex::gateway_history_load(context.storage_root, vertex::configured_identity());
  context.states.add<vertex::VertexState>("VertexState", state);

  vertex::CloudSettings settings;
  settings.host_map = context.states.get<common::http::HostMap>();
  settings.clock = context.states.get<gateway::WallClock>();
  auto cloud = std::make_shared<vertex::CloudConnection>(std::move(settings));
  context.states.add<vertex::CloudConnection>("CloudConnection", cloud);

  (void)context.bodies.set("vertex_snapshot", [state](CommandContext&, const CommandArgs&) -> CommandResult {
    return vertex::vertex_snapshot(*state);
  });
  (void)context.bodies.set("vertex_manage", [state, cloud](CommandContext&, const CommandArgs& args) -> CommandResult {
    return vertex::vertex_manage(*state, cloud->clock(), args.text("action"), args.text("id"), args.text("value"));
  });
  // The speech cancel flag belongs to the narration state, which is not built yet: until it is,
  // the command stops the running turns only, and needs no VoiceState to run.
  (void)context.bodies.set(
      "vertex_cancel",
      [state](CommandContext&, const CommandArgs& args) -> CommandResult {
        // The null pointer stands in the place of the speech cancel flag.
        return as_result(vertex::vertex_cancel(*state, nullptr, args.optional_text("id")));
      },
      false);
  (void)context.bodies.set("vertex_connect", [state, cloud](CommandContext& call, const CommandArgs&) -> CommandResult {
    // The outcome of the fetch is handed to vertex_connect unexamined, so that function decides
    // what a failed fetch means for the connection.
    auto token = call.runtime.run_blocking([cloud] { return vertex::adc_access_token(*cloud); });
    return as_result(vertex::vertex_connect(*state, cloud->identity(), cloud->clock(), token));
  });
  (void)context.bodies.set("vertex_compact", [state, cloud](CommandContext& call, const CommandArgs& args) -> CommandResult {
    const auto channel = args.channel("onEvent");
    // The sink holds its own copy of the channel and drops messages when the caller gave none, so
    // compaction runs the same with or without a listener.
    vertex::GenerationSink on_event = [channel](const nlohmann::json& message) {
      if (channel) channel->send(message);
    };
    // Captures the call by reference, so this function is valid only while the command is running
    // and must not be kept by compact_history.
    vertex::AccessTokenFetch fetch_token = [&call, cloud] {
      return call.runtime.run_blocking([cloud] { return vertex::adc_access_token(*cloud); });
    };
    return vertex::compact_history(*state, *cloud, args.text("id"), on_event, fetch_token);
  });

  auto memory = std::make_shared<memory_map::MemoryMapState>();
  // The chat commands receive the same memory state as vertex_memory_map below, so refreshes
  // started after turns and those asked for by command meet in one object.
  register_chat_commands(context, state, cloud, memory);
  context.states.add<memory_map::MemoryMapState>("MemoryMapState", memory);
  (void)context.bodies.set("vertex_memory_map", [state, cloud, memory](CommandContext& call, const CommandArgs& args) -> CommandResult {
    vertex::Data snapshot;
    std::filesystem::path root;
    {
      // The data and folder are copied inside this block and the lock is released at its end.
      // Token fetch and generation can be slow, and holding the store through them would block the
      // other commands that lock it.
      auto store = state->lock();
      // Both refusals come before the copy, so a poisoned or unreadable store never feeds the
      // memory map.
      if (store.poisoned()) return std::unexpected(std::string(vertex::kStateBusyText));
      if (auto notice = vertex::history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
      snapshot = store->data;
      root = store->folder;
    }
    memory_map::MemoryMapModel model;
    // Valid only during this command, because it refers to the call; the refresh below is
    // therefore run in place and its result returned, not posted to the pool.
    model.fetch_token = [&call, cloud] {
      return call.runtime.run_blocking([cloud] { return vertex::adc_access_token(*cloud); });
    };
    model.generate = [cloud](const std::string& token, const std::string& prompt) {
      common::SteadyWaitClock clock;
      return vertex::stream_generate_plain(*cloud, token, prompt, clock);
    };
    return memory_map::memory_map_refresh(*memory, root, snapshot, args.boolean("refresh"), model);
  });
}

}  // namespace kavro::app
