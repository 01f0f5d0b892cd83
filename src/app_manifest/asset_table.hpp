#pragma once
// The embedded interface: every file of the built interface as Brotli-compressed bytes keyed by
// its URL path, with the script-hash sources that extend the pages' content-security policy.
#include <cstddef>
#include <span>
#include <string_view>

namespace kavro::app_manifest {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-….js"; matched exactly
  const unsigned char* packed;
  std::size_t packed_size;
  std::size_t plain_size;
};

struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> inline_hashes;
};

// Sorted by key. Generated at build time.
std::span<const AssetEntry> asset_entries();
// One "'sha256-…'" source per script file.
std::span<const std::string_view> global_script_hashes();
std::span<const PageScriptHashes> page_script_hashes();

}  // namespace kavro::app_manifest
