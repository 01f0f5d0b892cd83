#pragma once
// The HTTP client that every cloud and provider call shares, on libcurl (OpenSSL build).
//
// A client holds the settings of one kind of call (connect and total time-outs, proxies) and the
// connections, name look-ups and TLS sessions its calls share. It is safe to use from many
// threads at once. Each call is an Exchange, owned by one thread at a time, read step by step:
//
//     auto client = HttpClient::create({.proxy = ProxyPolicy::none});
//     Exchange call = (*client)->start({.method = "POST", .url = url, .headers = {...}, .body = body});
//     HeadWait head = call.wait_head(&stop);          // status and headers, or stopped / failed
//     ChunkWait chunk = call.next_chunk(&stop);       // the next piece of the body, or its end
//
// Every wait looks at the caller's stop flag when it starts and again each time the recheck
// interval (80 ms unless set otherwise) passes while it waits; a wait whose step completes first
// returns that outcome. Dropping an Exchange abandons the request and the rest of its body.
//
// A redirect answer is returned as it is, never followed: a caller that moves on to its
// "Location" starts a call of its own there, with the checks and the headers that call needs.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/host_map.hpp"

namespace kavro::common::http {

inline constexpr std::chrono::milliseconds kStopRecheckInterval{80};

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// The first header named `name` (ASCII case ignored); nothing when there is none.
std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name);

enum class ProxyPolicy : std::uint8_t {
  none,              // no proxy; the proxy variables are not consulted
  from_environment,  // libcurl's reading of http_proxy, HTTPS_PROXY, ALL_PROXY and NO_PROXY
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{5'000};
  std::chrono::milliseconds total_timeout{120'000};  // connecting, sending, head and whole body
  ProxyPolicy proxy = ProxyPolicy::from_environment;
  std::chrono::milliseconds stop_recheck = kStopRecheckInterval;
  // Fixed addresses for host names, "HOST:PORT:ADDRESS" each: the client connects there without
  // looking the name up again, and TLS still verifies the certificate for the name.
  std::vector<std::string> fixed_addresses;
  // Test builds only: where mapped hosts are sent instead.
  std::shared_ptr<const HostMap> host_map;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent when not empty, or always for POST, PUT and PATCH
  // Replaces the client's total time-out for this request.
  std::optional<std::chrono::milliseconds> total_timeout;
};

struct ResponseHead {
  long status = 0;
  std::vector<Header> headers;  // in arrival order, names as sent
  std::string url;              // the URL asked for (before host mapping)
};

// How a wait ended.
enum class WaitEnd : std::uint8_t {
  ready,    // the awaited step completed: a head, or a chunk of body bytes
  end,      // (chunks) the body ended normally
  stopped,  // the stop flag was seen set
  failed,   // the transport failed (connection, TLS, time-out, a body cut short, a bad URL)
};

struct TransportFailure {
  std::string detail;      // libcurl's description, for traces and tests; never shown as is
  bool timed_out = false;  // the request's time-out passed
};

struct HeadWait {
  WaitEnd end = WaitEnd::failed;
  ResponseHead head;          // when ready
  TransportFailure failure;   // when failed
};

struct ChunkWait {
  WaitEnd end = WaitEnd::failed;
  std::string bytes;          // when ready: never empty
  TransportFailure failure;   // when failed
};

struct BodyWait {
  WaitEnd end = WaitEnd::failed;  // end: the whole body (or `cap` bytes of it) was read
  std::string bytes;
  bool over_cap = false;          // more than `cap` bytes arrived; `bytes` holds the first `cap`
  TransportFailure failure;
};

class ClientCore;

class Exchange {
 public:
  Exchange(Exchange&&) noexcept;
  Exchange& operator=(Exchange&&) noexcept;
  ~Exchange();

  // Sends the request until the head of the answer arrives. Interim 1xx answers are passed over.
  HeadWait wait_head(const std::atomic<bool>* stop = nullptr);

  // The next piece of the body as it arrived from the network (256 KiB at most), the end of
  // the body, a stop or the transport failure. Call after wait_head was ready.
  ChunkWait next_chunk(const std::atomic<bool>* stop = nullptr);

  // Reads the body until its end or until more than `cap` bytes arrived (then stops reading).
  BodyWait read_body(std::size_t cap, const std::atomic<bool>* stop = nullptr);

 private:
  friend class HttpClient;
  struct Impl;
  explicit Exchange(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class HttpClient {
 public:
  // Fails with a sentence when libcurl cannot be set up.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(ClientOptions options);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const;

  // Prepares the exchange; nothing is sent before its first wait. A URL that cannot be sent
  // (unparsable, a scheme other than http and https, refused by the host map) makes its first
  // wait fail without any traffic.
  Exchange start(Request request) const;

 private:
  explicit HttpClient(std::shared_ptr<ClientCore> core);
  std::shared_ptr<ClientCore> core_;
};

}  // namespace kavro::common::http
