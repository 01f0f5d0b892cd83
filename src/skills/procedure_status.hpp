#pragma once
// The `operational_status` of a built-in procedure in the catalogue: what it needs before it
// may run. Neither grants anything.
#include "records/enum.hpp"

namespace kavro::skills {

// BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE
//     the review runs only with a scope the user gives live, in the native dialog
// BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION
//     the verification needs that scope and the user's permission to execute
KAVRO_ENUM(ProcedureStatus, BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE,
           BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION);

}  // namespace kavro::skills
