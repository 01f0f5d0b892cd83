#pragma once
// Serving the embedded interface: a request path finds its asset by table lookup only (never a
// file), is decompressed, typed, and, for a page, sent with its content-security policy.
#include "app_manifest/app_manifest.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kavro::app_manifest {

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string mime;
  std::optional<std::string> csp;  // Content-Security-Policy header; pages only
};

// Removes one trailing "/", percent-decodes, then tries the path, the path + ".html", the path +
// "/index.html" and finally "/index.html". None only for a table without "/index.html" or a
// stored asset that does not decompress.
std::optional<ServedAsset> resolve_asset(std::string_view request_path, const AppManifest& manifest);

// The type of an asset from its content (signatures), else from its path's extension; ".svg"
// always by extension.
std::string asset_mime_type(std::string_view path, std::string_view bytes);

// The production policy with the script hashes of `page` added to `script-src`.
std::string page_csp(const AppManifest& manifest, std::string_view page);

std::string percent_decode(std::string_view text);

}  // namespace kavro::app_manifest
