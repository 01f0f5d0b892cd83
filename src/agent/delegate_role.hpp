#pragma once
// The roles of the specialists a kavro_delegate task hands work to (DelegateTask::role, which
// holds any text as read).
#include <string_view>

namespace kavro::agent::delegate_role {

inline constexpr std::string_view kResearch = "research";    // looks into sources
inline constexpr std::string_view kDeveloper = "developer";  // works on code
inline constexpr std::string_view kCritic = "critic";        // reviews the work

}  // namespace kavro::agent::delegate_role
