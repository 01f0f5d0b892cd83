#pragma once
// The `finish_reason` of a generation result, as the cloud model gives it (finishReason). The
// model may give other texts; they read as none of these.
#include "records/enum.hpp"

namespace kavro::records {

// STOP        the model ended its answer
// MAX_TOKENS  the output token limit cut the answer
KAVRO_ENUM(FinishReason, STOP, MAX_TOKENS);

}  // namespace kavro::records
