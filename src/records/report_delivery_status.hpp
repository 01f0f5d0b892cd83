#pragma once
// The `status` of a managed report's receipt: how the report file was delivered.
#include "records/enum.hpp"

namespace kavro::records {

// FILE_CREATED_AND_READBACK_VERIFIED  the file was written (or found) and read back byte for byte
KAVRO_ENUM(ReportDeliveryStatus, FILE_CREATED_AND_READBACK_VERIFIED);

}  // namespace kavro::records
