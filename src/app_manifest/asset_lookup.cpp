/*
 * Answers a request path from the embedded asset table. resolve_asset decodes the path, tries a
 * short list of keys by binary search, decompresses the entry found and derives its type from the
 * plain bytes. Only when that type is text/html does it build a policy, from the manifest's policy
 * and the script hashes listed for that page. The table is only read, and each result owns its
 * bytes.
 */
#include "app_manifest/asset_lookup.hpp"

#include "app_manifest/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace kavro::app_manifest {
namespace {

// Relies on the table being sorted by key: lower_bound gives the first key not below the wanted
// one, and the equality test turns a near miss into null. The pointer refers to the table's own
// entry.
const AssetEntry* find_asset(std::string_view key) {
  const auto entries = asset_entries();
  auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (found == entries.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.plain_size, '\0');
  // Goes in as the buffer's capacity and comes back as the count written, so output shorter than
  // the recorded plain size is refused as well.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(entry.packed_size, entry.packed, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.plain_size) {
    return std::nullopt;
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/page" has no extension,
  // "/v1.2/page.js" has "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 0x7F would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid, else the percent sign is kept as it stands: "%41"
    // becomes "A", "%4" stays "%4". Decoding is a single pass, so "%2541" ends as "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string asset_mime_type(std::string_view path, std::string_view bytes) {
  const std::string ext = lower(extension_of(path));
  if (ext == "svg") return "image/svg+xml";
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("wOFF") || starts("wOF2")) return "application/font-woff";
  // The explicit length is needed because this signature begins with a zero byte; built from the
  // bare literal, the view would be empty and match every asset.
  if (starts(std::string_view("\x00\x01\x00\x00", 4)) || starts("OTTO") || starts("true")) {
    return "application/font-sfnt";
  }
  const std::string head = lower(bytes.substr(0, 64));
  // Leading blanks are skipped and case is ignored, but the markup must begin within the first 64
  // bytes to be seen here. Otherwise the extension decides.
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (head.compare(first, 14, "<!doctype html") == 0 || head.compare(first, 5, "<html") == 0)) {
    return "text/html";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kByExtension{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"woff", "application/font-woff"},
      {"woff2", "application/font-woff"},
      {"ttf", "application/font-sfnt"},
  }};
  for (const auto& [extension, mime] : kByExtension) {
    if (ext == extension) return std::string(mime);
  }
  return "application/octet-stream";
}

std::string page_csp(const AppManifest& manifest, std::string_view page) {
  // Works on a copy, so the hashes of one page never reach the manifest or another page.
  Csp csp = manifest.csp;
  if (manifest.extend_csp_with_script_hashes) {
    std::vector<std::string> hashes;
    for (auto hash : global_script_hashes()) hashes.emplace_back(hash);
    for (const auto& entry : page_script_hashes()) {
      if (entry.page == page) {
        for (auto hash : entry.inline_hashes) hashes.emplace_back(hash);
      }
    }
    if (!hashes.empty()) {
      auto directive = std::find_if(csp.begin(), csp.end(), [](const CspDirective& d) { return d.first == "script-src"; });
      if (directive == csp.end()) {
        csp.emplace_back("script-src", std::vector<std::string>{});
        // emplace_back may move the vector's storage, so the iterator is taken again.
        directive = csp.end() - 1;
      }
      auto& sources = directive->second;
      if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
      sources.insert(sources.end(), hashes.begin(), hashes.end());
    }
  }
  return csp_text(csp);
}

std::optional<ServedAsset> resolve_asset(std::string_view request_path, const AppManifest& manifest) {
  std::string_view trimmed = request_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) path = "/index.html";
  const AssetEntry* entry = nullptr;
  // "/chat" tries "/chat", "/chat.html", "/chat/index.html", then "/index.html", so an unknown
  // path gets the start page rather than a failure.
  for (const std::string& key : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    entry = find_asset(key);
    if (entry != nullptr) break;
  }
  if (entry == nullptr) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  ServedAsset served;
  served.key = std::string(entry->key);
  served.mime = asset_mime_type(entry->key, *bytes);
  // Uses the key found, not the requested path: a fallback to "/index.html" must carry that page's
  // hashes.
  if (served.mime == "text/html") served.csp = page_csp(manifest, entry->key);
  // Moved last, since the type is read from these bytes.
  served.bytes = std::move(*bytes);
  return served;
}

}  // namespace kavro::app_manifest
