#pragma once
// The `operational_status` of a built-in procedure in the catalogue: what it needs before it
// may run. Neither grants anything.
#include <string_view>

namespace kavro::skills::procedure_status {

// The review runs only with a scope the user gives live, in the native dialog.
inline constexpr std::string_view kRequiresLiveNativeScope = "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE";
// The verification needs that scope and the user's permission to execute.
inline constexpr std::string_view kRequiresLiveNativeScopeAndExecutionPermission =
    "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION";

}  // namespace kavro::skills::procedure_status
