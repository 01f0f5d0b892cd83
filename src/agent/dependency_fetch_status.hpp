#pragma once
// The `status` of the result of a "dependency_fetch" operation, as far as it is read.
#include <string_view>

namespace kavro::agent::dependency_fetch_status {

// Every package was already in the private cache; their hashes were checked again, nothing downloaded.
inline constexpr std::string_view kCacheReverifiedNoDownload = "CACHE_REVERIFIED_NO_DOWNLOAD";
// The lockfile names no package of a registry.
inline constexpr std::string_view kNoExternalDependencies = "NO_EXTERNAL_DEPENDENCIES";

}  // namespace kavro::agent::dependency_fetch_status
