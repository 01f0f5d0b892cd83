#pragma once
// The `adapter_status` of a provider of the built-in catalogue (builtin_catalog.json), and the
// one the provider list shows in its place.
#include <string_view>

namespace kavro::gateway::adapter_status {

// The catalogue's: an adapter is built for the provider, which is not connected yet.
inline constexpr std::string_view kImplementedNotConnected = "IMPLEMENTED_NOT_CONNECTED";
// The catalogue's: an adapter is prepared but not enabled.
inline constexpr std::string_view kPreparedDisabled = "PREPARED_DISABLED";
// Shown by the provider list instead of kImplementedNotConnected; the connection has its own member.
inline constexpr std::string_view kImplemented = "IMPLEMENTED";

}  // namespace kavro::gateway::adapter_status
