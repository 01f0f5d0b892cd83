#pragma once
// The cloud connection of one process: the service addresses, the configured identity, the two
// HTTP clients (the shared client of the model calls and the client of the credential requests,
// each built once on first use) and the access-token cache of the application-default
// credentials.
//
// Service addresses are compiled in. Tests reach the fakes through the HTTP client's host map,
// which only test builds pass in (CloudSettings::host_map); the product passes none.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.hpp"
#include "common/http/http_client.hpp"
#include "common/wall_clock.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kVertexBaseUrl = "https://aiplatform.googleapis.com";
// The regional endpoint that the computer-use calls fall back to when the global one has no model.
inline constexpr std::string_view kVertexRegionalBaseUrl = "https://us-central1-aiplatform.googleapis.com";
inline constexpr std::string_view kOAuthTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kUserInfoUrl = "https://www.googleapis.com/oauth2/v3/userinfo";

inline constexpr std::string_view kSharedClientUnavailable = "Cliente no disponible";
inline constexpr std::string_view kAdcClientError = "CLIENT_ERROR";

// Where the credential file is looked for.
struct AdcEnvironment {
  std::optional<std::string> google_application_credentials;  // GOOGLE_APPLICATION_CREDENTIALS
  std::optional<std::string> cloudsdk_config;                 // CLOUDSDK_CONFIG
  std::optional<std::string> home;                            // HOME

  static AdcEnvironment from_process();
};

using HttpClientFactory = std::function<std::expected<std::shared_ptr<common::http::HttpClient>, std::string>(
    common::http::ClientOptions)>;

struct CloudSettings {
  ConfiguredIdentity identity = configured_identity();
  // Test builds only: the loopback fakes that public hosts stand for.
  std::shared_ptr<const common::http::HostMap> host_map;
  // The wall clock of token expiry and time stamps; the system clock when null.
  std::shared_ptr<const common::WallClock> clock;
  // The credential environment; read from the process at each token request when absent.
  std::optional<AdcEnvironment> environment;
  // Builds the HTTP clients; HttpClient::create when empty.
  HttpClientFactory make_client;
};

// One cached access token of the credential file with digest `digest`.
struct AdcCacheEntry {
  std::string digest;
  std::string access_token;
  std::uint64_t expires_ms = 0;  // wall clock; the token serves while now < expires_ms
};

class CloudConnection {
 public:
  explicit CloudConnection(CloudSettings settings = {});

  const ConfiguredIdentity& identity() const { return settings_.identity; }
  const common::WallClock& clock() const { return *clock_; }
  std::uint64_t now_ms() const { return clock_->unix_time_ms(); }
  // The test builds' host map (null in the product), for the clients of other cloud calls.
  const std::shared_ptr<const common::http::HostMap>& host_map() const { return settings_.host_map; }

  // The client the model calls share: no proxy (the proxy variables are not consulted), no
  // redirects, connect time-out 5 s, total time-out 120 s (a call may set its own). Built once;
  // a failed build answers "Cliente no disponible" from then on.
  std::expected<std::shared_ptr<common::http::HttpClient>, std::string> shared_client();

  // The client of the token and user-info requests: connect time-out 5 s, total 120 s, proxies
  // from the environment, no redirects. Built once; a failed build answers "CLIENT_ERROR".
  std::expected<std::shared_ptr<common::http::HttpClient>, std::string> adc_client();

  AdcEnvironment adc_environment() const;

  // The token cache; held only to read or replace the entry, never during file or network work.
  common::Guarded<std::optional<AdcCacheEntry>>& adc_cache() { return adc_cache_; }

 private:
  using ClientSlot = std::expected<std::shared_ptr<common::http::HttpClient>, std::string>;
  ClientSlot build(common::http::ClientOptions options, std::string_view failure) const;

  CloudSettings settings_;
  std::shared_ptr<const common::WallClock> clock_;
  std::once_flag shared_once_;
  ClientSlot shared_;  // written once under shared_once_
  std::once_flag adc_once_;
  ClientSlot adc_;     // written once under adc_once_
  common::Guarded<std::optional<AdcCacheEntry>> adc_cache_;
};

}  // namespace kavro::vertex
