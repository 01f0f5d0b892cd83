/*
 * Connects the gateway's commands to one shared governance state. `gateway_state_loader` loads
 * that state, publishes it among the managed states and only then registers the bodies, which
 * capture their own shared pointer to it. The bodies translate call arguments into gateway types,
 * add the native dialogs and blocking runner the operation needs, and flatten gateway errors to
 * text. `start_groq_activation` works separately, in a background task, and finds the state by
 * lookup, so it has an effect only after the loader has succeeded.
 */
#include "app/commands/gateway_commands.hpp"

#include "common/http/host_map.hpp"
#include "common/try.hpp"
#include "gateway/governance/gateway_error.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"
#include "gateway/presentation/generate.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "gateway/presentation/snapshot.hpp"
#include "local/workspace.hpp"
#include "common/confirm_dialog.hpp"
#include "common/wall_clock.hpp"
#include "gateway/state/gateway_state.hpp"
#include "gateway/state/memory_command.hpp"
#include "gateway/state/policy_command.hpp"
#include "gateway/state/traces.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/gateway_cancel.hpp"
#include "app/managed_states.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/commands/password_prompt.hpp"
#include "app/runtime/task_runtime.hpp"
#include "shell/seam/native_dialogs.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace kavro::app {
namespace {

using SharedState = std::shared_ptr<gateway::SharedGatewayState>;

// The cancel command's view of the governance state.
class GatewayCancelAccess final : public GovernanceCancelAccess {
 public:
  explicit GatewayCancelAccess(SharedState state) : state_(std::move(state)) {}

  std::unique_ptr<Locked> lock() override {
    // Constructing the object takes the lock, and destroying it lets go. On a poisoned lock the
    // object is dropped on return, and the cancel command answers STATE_LOCK.
    auto locked = std::make_unique<LockedState>(*state_);
    if (locked->lock.poisoned()) return nullptr;
    return locked;
  }

 private:
  struct LockedState final : Locked {
    explicit LockedState(gateway::SharedGatewayState& shared) : lock(shared.lock()) {}
    const ActiveRequest* active_request(std::string_view request_id) const override {
      const auto found = lock->active_requests.find(request_id);
      if (found == lock->active_requests.end()) return nullptr;
      // The entry is copied into a member so that the returned pointer stays valid until the next
      // lookup or the release of the lock. The copied `cancel` still points at the worker's own
      // flag.
      view = ActiveRequest{found->second.workspace, found->second.cancel};
      return &view;
    }
    void record_cancel_trace(std::string_view workspace, std::string_view request_id) override {
      gateway::gateway_trace_record(*lock, {.workspace = workspace,
                                            .request_id = request_id,
                                            .event = gateway::trace_event::kCancel,
                                            .status = gateway::TraceStatus::CANCEL_REQUESTED});
    }
    std::expected<void, std::string> save() override {
      return gateway::with_failure_text(gateway::gateway_state_save(*lock));
    }

    // Both members are mutable because the const `active_request` reads through the lock and fills
    // in the view.
    mutable gateway::SharedGatewayState::Lock lock;
    mutable ActiveRequest view;
  };

  SharedState state_;
};

void register_gateway_memory_command(CommandBodies& bodies, SharedState state) {
  (void)set_answering<gateway::MemoryAnswer>(bodies, "gateway_memory", [state](
      CommandContext& context, const CommandArgs& args) -> std::expected<gateway::MemoryAnswer, std::string> {
    gateway::MemoryCommand command;
    command.workspace = args.text("workspace");
    command.action = args.text("action");
    command.text = args.optional_text("text");
    command.trace_id = args.optional_integer("traceId");
    // The cast keeps the low eight bits: 255 stays 255, but 256 would become 0. The score must
    // therefore be within 0–255 before it gets here.
    if (auto score = args.optional_integer("score")) command.score = static_cast<std::uint8_t>(*score);
    command.locale = args.optional_text("locale");
    return gateway::with_failure_text(gateway::gateway_memory(*state, command, native_confirmation(context.states)));
  });
}

void register_gateway_policy_command(CommandBodies& bodies, SharedState state) {
  using Answer = std::expected<gateway::Policy, std::string>;
  (void)set_answering<gateway::Policy>(bodies, "gateway_policy", [state](CommandContext& context,
                                                                         const CommandArgs& args) -> Answer {
    // The argument reader has read the policy with the same reader already.
    auto policy = KAVRO_TRY(gateway::policy_from_json_value(args.json("policy")));
    return gateway::with_failure_text(gateway::gateway_policy(
        *state, policy, args.optional_text("locale"), native_confirmation_on_blocking_pool(context.states, context.runtime)));
  });
}


// What connecting needs of the application: its native boxes and key prompt, the keyring, and
// the provider endpoints.
gateway::ConnectServices connect_services(const ManagedStates& states, const gateway::ProviderEndpoints& endpoints) {
  gateway::ConnectServices services;
  services.confirm = native_confirmation(states);
  services.prompt = native_password_prompt(states);
  services.endpoints = endpoints;
  return gateway::with_system_vault(std::move(services));
}

// Adapts the runtime to a plain function that reports whether the job was run. It keeps a
// reference to the runtime, which must outlive the returned callable.
gateway::BlockingRunner blocking_runner(TaskRuntime& runtime) {
  return [&runtime](const std::function<void()>& job) {
    // The job is captured by reference, which relies on `run_blocking` not returning before the
    // job is finished.
    return runtime
        .run_blocking([&job] {
          // The job itself yields nothing, so `true` stands in as a result whose presence can be
          // tested afterwards.
          job();
          return true;
        })
        .has_value();
  };
}

gateway::Provider provider_argument(const CommandArgs& args) {
  // The argument reader has read the name already.
  return gateway::provider_from_name(args.json("provider").get<std::string>()).value_or(gateway::Provider::ollama);
}

void register_gateway_connection_commands(CommandBodies& bodies, SharedState state,
                                          const gateway::ProviderEndpoints& endpoints) {
  (void)set_answering<gateway::ProviderConnected>(bodies, "gateway_connect", [state, endpoints](
      CommandContext& context, const CommandArgs& args) -> std::expected<gateway::ProviderConnected, std::string> {
    // The services are built anew for each call from the current states, while the endpoints were
    // captured at registration.
    return gateway::with_failure_text(gateway::gateway_connect(
        *state, provider_argument(args), args.optional_text("credentialMode"), args.optional_text("locale"),
        connect_services(context.states, endpoints), blocking_runner(context.runtime)));
  });
  (void)bodies.set("gateway_disconnect", [state, endpoints](CommandContext& context, const CommandArgs& args) -> CommandResult {
    // Run for its error alone: a failure returns from the body here, and success falls through to
    // the null answer. An absent `forget` counts as false, so forgetting has to be asked for.
    KAVRO_TRY(gateway::with_failure_text(gateway::gateway_disconnect(
        *state, provider_argument(args), args.optional_boolean("forget").value_or(false), args.optional_text("locale"),
        connect_services(context.states, endpoints))));
    return nlohmann::json(nullptr);
  });
}

void register_gateway_generate_command(CommandBodies& bodies, SharedState state,
                                       const gateway::ProviderEndpoints& endpoints) {
  (void)set_answering<gateway::GenerationResult>(bodies, "gateway_generate", [state, endpoints](
      CommandContext& context, const CommandArgs& args) -> std::expected<gateway::GenerationResult, std::string> {
    // The argument reader has read the request with the same reader already.
    auto request = KAVRO_TRY(gateway::request_from_json_value(args.json("request")));
    gateway::ChannelSend send;
    // Without a channel `send` stays as constructed. Otherwise the channel is copied into the
    // callback, so it does not depend on the optional declared here.
    if (auto channel = args.channel("onEvent")) {
      send = [channel = *channel](const nlohmann::json& message) { channel.send(message); };
    }
    gateway::GenerateServices services;
    services.confirm = native_confirmation(context.states);
    services.endpoints = endpoints;
    services.run_blocking = blocking_runner(context.runtime);
    // This may be null, which is passed on as a null pointer. Holding the shared pointer in a
    // local keeps the state alive until generation has returned.
    auto local = context.states.get<local::LocalState>();
    return gateway::with_failure_text(gateway::gateway_generate(*state, local.get(), request,
                                                                args.optional_text("locale"), std::move(send), services));
  });
}

void register_gateway_snapshot_command(CommandBodies& bodies, SharedState state) {
  (void)set_answering<gateway::GatewaySnapshot>(bodies, "gateway_snapshot", [state](
      CommandContext&, const CommandArgs& args) -> std::expected<gateway::GatewaySnapshot, std::string> {
    std::optional<gateway::Request> request;
    // Null means a snapshot of the workspace with no particular request. Any other value must read
    // as a valid request, or its error becomes the answer.
    if (const auto& value = args.json("request"); !value.is_null()) {
      auto read = KAVRO_TRY(gateway::request_from_json_value(value));
      request = std::move(read);
    }
    return gateway::with_failure_text(gateway::gateway_snapshot(*state, args.text("workspace"), request));
  });
}

}  // namespace

void start_groq_activation(SetupContext& context) {
  auto state = context.states.get<gateway::SharedGatewayState>();
  // Without a loaded gateway there is nothing to activate, and set-up goes on without an error.
  if (!state) return;
  gateway::ProviderEndpoints endpoints;
  endpoints.host_map = context.states.get<common::http::HostMap>();
  auto services = connect_services(context.states, endpoints);
  auto dialogs = context.states.get<shell::NativeDialogs>();
  // The task takes the runtime by reference and shares the other items, so it never touches
  // `context`, which may be gone when it runs.
  TaskRuntime& runtime = context.runtime;
  runtime.spawn([state, services = std::move(services), dialogs, &runtime] {
    gateway::activate_groq(*state, services, blocking_runner(runtime),
                           [dialogs, &runtime](const std::string& title, const std::string& text) {
                             // Where no dialogs are registered the message is dropped, and
                             // activation itself goes on.
                             if (!dialogs) return;
                             (void)runtime.run_blocking([&] {
                               // `title` and `text` are borrowed from the caller, which again
                               // relies on `run_blocking` waiting for the job.
                               dialogs->message(title, text);
                               return true;
                             });
                           });
  });
}

namespace {
}  // namespace

StateLoader gateway_state_loader() {
  return {"GatewayState", [](SetupContext& context) -> std::expected<void, std::string> {
            // A clock already among the managed states takes precedence; the system clock is the
            // fallback.
            std::shared_ptr<const common::WallClock> clock = context.states.get<common::WallClock>();
            if (!clock) clock = std::make_shared<common::SystemWallClock>();
            // A failed load returns here, before the state is published or any body registered, so
            // no command is left holding a half-loaded state.
            auto loaded = KAVRO_TRY(gateway::gateway_state_load(context.storage_root, std::move(clock)));
            auto state = std::make_shared<gateway::SharedGatewayState>(std::move(loaded));
            // The dispatcher checks for this state by name before running a body, so the string
            // must match the one `context_state_name` gives for it.
            context.states.add("GatewayState", state);
            // Cancel reaches the state through the narrow adapter above, while the other commands
            // take it directly. They all share the same object and so the same lock.
            register_gateway_cancel_command(context.bodies, std::make_shared<GatewayCancelAccess>(state));
            register_gateway_memory_command(context.bodies, state);
            register_gateway_policy_command(context.bodies, state);
            // One provider client for every call, so that a call takes the connection an
            // earlier one left open.
            const auto endpoints = gateway::shared_provider_endpoints(context.states.get<common::http::HostMap>());
            register_gateway_connection_commands(context.bodies, state, endpoints);
            register_gateway_generate_command(context.bodies, state, endpoints);
            register_gateway_snapshot_command(context.bodies, state);
            return {};
          }};
}

}  // namespace kavro::app
