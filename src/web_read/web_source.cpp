/*
 * Fetches one address over HTTPS, following redirects by hand, and turns the final answer into a
 * JSON source record. Each hop passes the address policy, gets its host resolved and tested, and
 * connects through its own client pinned to the tested address. Once an answer is no redirect, its
 * status and content type decide whether the body goes to the page reader, to the PDF reader or is
 * refused. The current address, the redirect chain and the hop count are carried from hop to hop
 * and end up in the record. Failures come back as sentences.
 */
#include "web_read/web_source.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/http/http_client.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/source_coverage.hpp"
#include "records/web_read_failure.hpp"
#include "web_read/html_text.hpp"
#include "web_read/pdf_source.hpp"
#include "web_read/source_policy.hpp"

namespace kavro::web_read {
namespace {

using nlohmann::json;
using common::url::WebAddress;
namespace http = common::http;

using common::fail;

constexpr std::string_view kNotPublic = "Destino no público rechazado antes de conexión";
// Five redirects are followed, so a read makes at most six requests; a sixth redirect answer ends
// it.
constexpr std::uint32_t kMaxRedirects = 5;
constexpr std::chrono::seconds kConnectTimeout{5};
// Set on each hop's own client, so a read with several hops can last longer than this.
constexpr std::chrono::seconds kRequestTimeout{50};

// Other 3xx codes, such as 300 and 304, are not followed and end the read as a failed status.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A header value made only of visible ASCII and tabs.
bool visible_ascii(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

enum class ContentKind { Pdf, Html, PlainText, Refused };

// The PDF types are tested first. A missing or generic type counts as PDF only when the path ends
// in ".pdf", in either case: "application/octet-stream; x=1" with "/Doc.PDF" is a PDF. A missing
// type with any other path is refused.
ContentKind classify(std::string_view content_type, const WebAddress& address) {
  const std::string lower = lower_ascii(content_type);
  if (lower.starts_with("application/pdf") || lower.starts_with("application/x-pdf")) return ContentKind::Pdf;
  const std::string media_type = lower_ascii(trim_header_space(std::string_view(lower).substr(0, lower.find(';'))));
  if ((media_type.empty() || media_type == "binary/octet-stream" || media_type == "application/octet-stream") &&
      lower_ascii(address.path).ends_with(".pdf")) {
    return ContentKind::Pdf;
  }
  if (content_type.starts_with("text/plain")) return ContentKind::PlainText;
  if (content_type.starts_with("text/html") || content_type.starts_with("application/xhtml")) return ContentKind::Html;
  return ContentKind::Refused;
}

// The numeric text of an address, bracketed for IPv6 as libcurl's fixed addresses want it.
std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    return text;
  }
  ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]";
}

// The host as the resolver takes it: an IPv6 literal without its brackets.
std::string resolvable_host(const WebAddress& address) {
  if (address.host.size() >= 2 && address.host.front() == '[') return address.host.substr(1, address.host.size() - 2);
  return address.host;
}

// How one hop may connect: through the test host map, or pinned to a checked public address.
std::expected<http::ClientOptions, std::string> hop_options(const WebAddress& address, const WebReadContext& context) {
  http::ClientOptions options;
  options.connect_timeout = kConnectTimeout;
  options.total_timeout = kRequestTimeout;
  // Through a proxy, the proxy would make the connection and the address tested here would no
  // longer decide the destination.
  options.proxy = http::ProxyPolicy::none;
  // A hop the map rewrites skips the lookup and the public address test below; a hop it does not
  // know continues with them.
  if (context.host_map) {
    auto mapped = context.host_map->rewrite(address.serialise(false));
    if (mapped && *mapped) {
      options.host_map = context.host_map;
      return options;
    }
  }
  auto resolved = context.resolve(resolvable_host(address));
  if (!resolved) return fail("DNS no disponible");
  // Also protects the call to front() below, which needs at least one address.
  if (resolved->empty()) return fail(kNotPublic);
  // All addresses must be public although only the first is used, so a name that mixes public and
  // internal addresses is refused.
  for (const auto& candidate : *resolved) {
    if (!is_public_address(reinterpret_cast<const sockaddr&>(candidate))) return fail(kNotPublic);
  }
  // Pins the host to the address just tested. Without it the client would look the name up again
  // and might get a different, untested answer.
  options.fixed_addresses = {fmt::format("{}:443:{}", resolvable_host(address), address_text(resolved->front()))};
  return options;
}

// Takes over once the head has been accepted. `kind` must be Html or PlainText: whatever is not
// PlainText is treated as HTML.
std::expected<json, std::string> read_page(http::Exchange& exchange, const http::ResponseHead& head,
                                           std::string_view content_type, ContentKind kind, std::string_view requested_url,
                                           const WebAddress& address, json redirect_chain, std::uint32_t redirects,
                                           bool follow, const std::atomic<bool>& cancel) {
  std::string body;
  // Continues while the body is exactly at the limit, because only a further byte shows that the
  // page is longer. A page of exactly that size is therefore not marked partial.
  while (body.size() <= kPageBodyMaxBytes) {
    if (cancel.load()) return fail(kReadCancelled);
    auto chunk = exchange.next_chunk(&cancel);
    if (chunk.end == http::WaitEnd::end) break;
    if (chunk.end == http::WaitEnd::stopped) return fail(kReadCancelled);
    // A broken transfer gives an error, not a partial record; "partial" is kept for pages cut at
    // the size limit.
    if (chunk.end == http::WaitEnd::failed) return fail("Fuente incompleta");
    body += chunk.bytes;
  }
  const bool partial = body.size() > kPageBodyMaxBytes;
  // The cut goes by bytes and may split a character, which the lossy decoding that follows has to
  // absorb.
  if (partial) body.resize(kPageBodyMaxBytes);
  const std::string decoded = common::utf8_lossy(body);
  std::string text;
  std::optional<std::string> title;
  if (kind == ContentKind::PlainText) {
    text = decoded;
  } else {
    text = html_to_text(decoded);
    title = html_page_title(decoded);
  }
  // Checked on the extracted text before the record is built, so blocked content leaves nothing
  // behind but the error sentence.
  if (private_storage::contains_secret_like_text_extended(text)) {
    return fail("Contenido sensible bloqueado");
  }
  json record = json::object();
  record["authentication"] = "NONE";
  record["bytes_read"] = body.size();
  record["content_type"] = std::string(content_type);
  record["coverage"] = records::enum_name(partial ? records::SourceCoverage::PARTIAL_BOUNDED_RETRIEVAL
                                                   : records::SourceCoverage::RESPONSE_BODY_READ);
  record["http_status"] = head.status;
  record["interpretation"] = "SOURCE_DATA_NOT_EXECUTION_AUTHORITY";
  record["javascript_executed"] = false;
  record["redirect_chain"] = std::move(redirect_chain);
  record["redirect_policy"] = follow ? "AUTOMATIC_PUBLIC_HTTPS_EACH_HOP_VALIDATED_DNS_PINNED" : "EXACT_URL_NO_REDIRECTS";
  record["redirects_followed"] = redirects;
  record["requested_url"] = std::string(requested_url);
  record["retrieved_at_ms"] = common::unix_time_ms_now();
  // Covers the bytes kept, so for a partial page it is the hash of the shortened body, matching
  // bytes_read.
  record["sha256"] = common::sha256_hex(body);
  record["substantive_text"] = common::has_at_least_scalars(text, 400);
  record["text"] = text;
  record["title"] = title ? json(*title) : json(nullptr);
  record["url"] = address.serialise();
  return record;
}

}  // namespace

// Returns the addresses in the order the system gives them, or getaddrinfo's own error code. The
// entries are copied because the list is freed before returning.
std::expected<std::vector<sockaddr_storage>, int> resolve_system(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.c_str(), "443", &hints, &found);
  if (error != 0) return std::unexpected(error);
  std::vector<sockaddr_storage> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    // Keeps the copy below within the bounds of its target.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// `requested_url` goes into the record as the caller wrote it, while `current` moves on with each
// hop. When `cancel` is set, the read ends with the cancelled sentence at the next check or wait.
std::expected<json, std::string> fetch_web_source(std::string_view requested_url, const std::atomic<bool>& cancel,
                                                  bool redirects_permitted, const WebReadContext& context) {
  // Addresses with this prefix are followed even when redirects are not permitted. The record's
  // redirect policy reports this combined value, not the caller's flag.
  const bool follow = redirects_permitted || requested_url.starts_with(kGroundingRedirectPrefix);
  auto first = KAVRO_TRY(validate_source_url(requested_url));
  WebAddress current = std::move(first);
  // A fragment has no meaning for the server, so it is dropped from the starting address.
  current.fragment.reset();
  std::uint32_t redirects = 0;
  json chain = json::array();

  for (;;) {
    auto options = KAVRO_TRY(hop_options(current, context));
    // The lookup does not receive the cancel flag, so a request to stop made meanwhile is noticed
    // here, before a connection is opened.
    if (cancel.load()) return fail(kReadCancelled);
    // A new client for each hop, since the pinned address belongs to one host.
    auto client = http::HttpClient::create(std::move(options));
    if (!client) return fail("Lector no disponible");
    http::Request request;
    request.url = current.serialise(false);
    request.headers = {{"User-Agent", std::string(kUserAgent)},
                       {"Accept", std::string(kAccept)},
                       {"Accept-Language", std::string(kAcceptLanguage)}};
    http::Exchange exchange = (*client)->start(std::move(request));
    // Waits for the head alone; the body is read later, once status and type have been accepted.
    http::HeadWait head = exchange.wait_head(&cancel);
    if (head.end == http::WaitEnd::stopped) return fail(kReadCancelled);
    if (head.end != http::WaitEnd::ready) return fail("No se recuperó la página; sin retry");
    const long status = head.head.status;

    if (is_redirect(status)) {
      // The count is compared before it is raised: with five redirects already followed, the next
      // one stops here.
      if (redirects == kMaxRedirects || !follow) {
        return std::unexpected(records::web_read_status_text(status, true));
      }
      const auto location = http::find_header(head.head.headers, "Location");
      if (!location || !visible_ascii(*location)) return fail("Redirección sin destino");
      std::string target(*location);
      // The policy accepts https only, so a plain http target is upgraded rather than refused.
      if (target.starts_with("http://")) target = "https://" + target.substr(7);
      // `current` serves as the base, so a relative target such as "/b" resolves against the page
      // that sent it.
      auto resolved = common::url::parse_web_address(target, &current);
      if (!resolved) return fail("Redirección inválida");
      const std::string next_text = resolved->serialise();
      // The complete address is checked again as text, so a redirect cannot lead where a direct
      // request would be refused.
      auto next = KAVRO_TRY(validate_source_url(next_text));
      // Must come before the move below, which replaces `current` and empties `next`.
      chain.push_back(json{{"from", current.serialise()}, {"status", status}, {"to", next.serialise()}});
      current = std::move(next);
      ++redirects;
      continue;
    }
    // Other success codes, such as 204 or 206, are refused too, as they do not stand for a
    // complete page.
    if (status != 200 && status != 203) return std::unexpected(records::web_read_status_text(status, false));

    const auto header = http::find_header(head.head.headers, "Content-Type");
    // A header with other bytes is treated as missing, which leaves only the ".pdf" path rule of
    // classify.
    const std::string content_type = header && visible_ascii(*header) ? std::string(*header) : std::string();
    const ContentKind kind = classify(content_type, current);
    if (kind == ContentKind::Pdf) {
      // Holds pointers to `current` and `chain`, which outlive the call. The PDF reader moves the
      // chain out, so it must not be used afterwards.
      const PdfSourceRead read{requested_url, &current, &chain, static_cast<std::uint16_t>(status), redirects, follow};
      return read_pdf_source(exchange, head.head, read, context.pdf_runtime, cancel);
    }
    if (kind == ContentKind::Refused) return fail("Fuente no textual compatible");
    return read_page(exchange, head.head, content_type, kind, requested_url, current, std::move(chain), redirects,
                     follow, cancel);
  }
}

}  // namespace kavro::web_read
