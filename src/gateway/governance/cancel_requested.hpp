#pragma once
// What gateway_cancel answers: the running request is asked to stop, and how far a stop reaches.
#include <string>
#include <string_view>
#include <type_traits>

#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

inline constexpr std::string_view kCancelEffective =
    "COOPERATIVE_BETWEEN_STREAM_READS; timeout at 120s; no guaranteed provider abort";

// The `status` of the answer: the same text as the request's CANCEL_REQUESTED trace.
KAVRO_ENUM(CancelStatus, CANCEL_REQUESTED);

struct CancelRequested {
  std::string effective{kCancelEffective};
  CancelStatus status = CancelStatus::CANCEL_REQUESTED;
};
const records::RecordTable& record_table(std::type_identity<CancelRequested>);

}  // namespace kavro::gateway
