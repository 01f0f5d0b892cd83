#pragma once
// The `coverage` of a web read's record: how much of the public page's body it holds.
#include "records/enum.hpp"

namespace kavro::records {

// PARTIAL_BOUNDED_RETRIEVAL  the body was longer than the reader keeps; its start is held
// RESPONSE_BODY_READ         the whole body was read
KAVRO_ENUM(SourceCoverage, PARTIAL_BOUNDED_RETRIEVAL, RESPONSE_BODY_READ);

}  // namespace kavro::records
