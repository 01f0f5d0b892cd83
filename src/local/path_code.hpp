#pragma once
// The codes the path rules refuse a folder or a path with (path_rules.hpp).
#include <string_view>

namespace kavro::local::path_code {

inline constexpr std::string_view kRootDenied = "ROOT_DENIED";              // not a folder that may become a root
inline constexpr std::string_view kRootUnavailable = "ROOT_UNAVAILABLE";    // the folder could not be resolved
inline constexpr std::string_view kRootPolicyDenied = "ROOT_POLICY_DENIED";  // a folder the policy keeps out
inline constexpr std::string_view kPathDenied = "PATH_DENIED";              // a path or name the rules refuse
inline constexpr std::string_view kLinkDenied = "LINK_DENIED";              // a link on the way
inline constexpr std::string_view kPathUnavailable = "PATH_UNAVAILABLE";    // the entry could not be reached
inline constexpr std::string_view kScopeDenied = "SCOPE_DENIED";            // it resolves outside the root

}  // namespace kavro::local::path_code
