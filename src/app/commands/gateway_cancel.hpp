#pragma once
// `gateway_cancel`: asks a running gateway request to stop, records that it was asked and
// saves the governance state, all under the governance lock.
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/governance/cancel_requested.hpp"

namespace kavro::app {

class CommandBodies;

// What the command needs of the governance state; the gateway implements it over its state.
class GovernanceCancelAccess {
 public:
  struct ActiveRequest {
    std::string workspace;
    std::shared_ptr<std::atomic<bool>> cancel;  // shared with the request's worker
  };

  // The governance state under its lock, for one cancel.
  class Locked {
   public:
    virtual ~Locked() = default;
    virtual const ActiveRequest* active_request(std::string_view request_id) const = 0;
    // The trace step: event "CANCEL", status "CANCEL_REQUESTED", no route or usage.
    virtual void record_cancel_trace(std::string_view workspace, std::string_view request_id) = 0;
    // The save step; its error code on failure.
    virtual std::expected<void, std::string> save() = 0;
  };

  virtual ~GovernanceCancelAccess() = default;
  // Locks the governance state; none when the lock is poisoned. The lock is held while the
  // returned object lives.
  virtual std::unique_ptr<Locked> lock() = 0;
};

using gateway::kCancelEffective;

// Registers the body of `gateway_cancel` over `access`. Called by the gateway when its state
// is loaded.
void register_gateway_cancel_command(CommandBodies& bodies, std::shared_ptr<GovernanceCancelAccess> access);

}  // namespace kavro::app
