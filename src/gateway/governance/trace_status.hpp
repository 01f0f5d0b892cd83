#pragma once
// The status of a trace: how the traced step ended, as the system writes it, or the failure
// code of the gateway step that ended there (gateway_error.hpp: the same codes, the same texts).
// A stored trace whose status is outside both (written by an older or newer program, or a
// route refusal with its diagnosis) is kept as read and written back unchanged.
#include <cstddef>

#include "gateway/governance/gateway_error.hpp"
#include "records/enum.hpp"
#include "records/enum_text.hpp"

namespace kavro::gateway {

// The statuses of the system's own steps come first; kTraceStepStatusCount counts them.
KAVRO_GATEWAY_ENUM(TraceStatus, HUMAN_NATIVE_ONE_CALL_APPROVED, SELECTED, AWAITING_NATIVE_ONE_CALL_CONSENT,
                   GENERATED_UNVERIFIED, FAILED, CANCEL_REQUESTED, USER_APPROVED, LOCAL_CHANGE,
                   KAVRO_GATEWAY_ERROR_CODES);
inline constexpr std::size_t kTraceStepStatusCount = 8;

using TraceStatusText = records::EnumText<TraceStatus>;

// The status that records a failure: its code's own status, or its text kept as it stands.
inline TraceStatusText trace_status_of(const GatewayFailure& failure) {
  if (const auto code = failure.known()) {
    return static_cast<TraceStatus>(kTraceStepStatusCount + static_cast<std::size_t>(*code));
  }
  return TraceStatusText::from_text(failure.text());
}

}  // namespace kavro::gateway
