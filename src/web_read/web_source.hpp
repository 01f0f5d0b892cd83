#pragma once
// One public web page, or a PDF found on the web, read as the source record `WebReadResult`.
//
// Every network step is guarded: the address passes the source policy; the host name is resolved
// here and every address it resolves to must be public; the connection is pinned to the first
// of them, so the HTTP client never looks the name up again; redirects are followed here, one
// hop at a time through the same checks, and only when the caller permits them or the address
// is a grounding-redirect link. No script runs, no cookie is kept, nothing is retried. Failures
// are single Spanish sentences.
#include <sys/socket.h>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/http/host_map.hpp"
#include "common/url/grounding_redirect.hpp"
#include "pdf_processing/pdf_runtime.hpp"

namespace kavro::web_read {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0 Safari/537.36 KAVRO/0.8";
inline constexpr std::string_view kAccept = "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.5";
inline constexpr std::string_view kAcceptLanguage = "es,en;q=0.8,pt;q=0.6";
using common::url::kGroundingRedirectPrefix;
inline constexpr std::size_t kPageBodyMaxBytes = 262'144;

// The addresses a host name resolves to for port 443, or the resolver's error.
using Resolver = std::function<std::expected<std::vector<sockaddr_storage>, int>(const std::string& host)>;

// The system's resolver (getaddrinfo).
std::expected<std::vector<sockaddr_storage>, int> resolve_system(const std::string& host);

struct WebReadContext {
  Resolver resolve = resolve_system;
  pdf_processing::PdfRuntime pdf_runtime = pdf_processing::pdf_runtime_from_process();
  // Test builds only: hosts served by loopback fakes, which count as the public hosts they stand
  // for (they are neither resolved nor address-checked).
  std::shared_ptr<const common::http::HostMap> host_map;
};

// Reads `requested_url`. Blocks the calling thread for the whole read; `cancel` is read before
// each hop's request and each body read.
std::expected<nlohmann::json, std::string> fetch_web_source(std::string_view requested_url,
                                                            const std::atomic<bool>& cancel, bool redirects_permitted,
                                                            const WebReadContext& context = {});

}  // namespace kavro::web_read
