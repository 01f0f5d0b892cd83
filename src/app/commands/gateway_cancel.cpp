/*
 * Cancels an active request in one locked sequence: find it, compare workspaces, raise its flag,
 * record the trace and save.
 */
#include "app/commands/gateway_cancel.hpp"

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"

#include "gateway/governance/persisted.hpp"

namespace kavro::app {

void register_gateway_cancel_command(CommandBodies& bodies, std::shared_ptr<GovernanceCancelAccess> access) {
  using Answer = std::expected<gateway::CancelRequested, std::string>;
  (void)set_answering<gateway::CancelRequested>(bodies, "gateway_cancel", [access](CommandContext&,
                                                                                   const CommandArgs& args) -> Answer {
    const std::string& workspace = args.text("workspace");
    const std::string& request_id = args.text("requestId");
    auto locked = access->lock();
    if (!locked) return std::unexpected(std::string("STATE_LOCK"));
    // The pointer belongs to `locked`, so it must not be used after the reset below.
    const auto* request = locked->active_request(request_id);
    if (request == nullptr) return std::unexpected(std::string("REQUEST_NOT_ACTIVE"));
    // Knowing a request's id is not enough; the caller must also name the workspace it runs in.
    if (request->workspace != workspace) return std::unexpected(std::string("CANCEL_SCOPE_DENIED"));
    if (request->cancel) request->cancel->store(true);
    locked->record_cancel_trace(workspace, request_id);
    auto saved = locked->save();
    locked.reset();
    // The flag is already raised here, so a failed save reports its error without taking the
    // cancel back.
    if (!saved) return std::unexpected(saved.error());
    return gateway::CancelRequested{};
  });
}

}  // namespace kavro::app
