/*
 * Builds the two HTTP clients on first use and keeps each outcome, success or failure, for the
 * life of the connection. Both take the same build step, which adds the host map and replaces any
 * failure with a fixed text; they differ in proxy policy.
 */
#include "vertex/connection/cloud_connection.hpp"

#include <cstdlib>

namespace kavro::vertex {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

AdcEnvironment AdcEnvironment::from_process() {
  return AdcEnvironment{variable("GOOGLE_APPLICATION_CREDENTIALS"), variable("CLOUDSDK_CONFIG"), variable("HOME")};
}

CloudConnection::CloudConnection(CloudSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? settings_.clock : std::make_shared<common::SystemWallClock>()) {}

CloudConnection::ClientSlot CloudConnection::build(common::http::ClientOptions options, std::string_view failure) const {
  options.host_map = settings_.host_map;
  auto made = settings_.make_client ? settings_.make_client(std::move(options))
                                    : common::http::HttpClient::create(std::move(options));
  // A factory may fail with an error or hand back a null pointer; both become `failure`, so a
  // successful slot holds a usable client.
  if (!made || !*made) return std::unexpected(std::string(failure));
  return made;
}

std::expected<std::shared_ptr<common::http::HttpClient>, std::string> CloudConnection::shared_client() {
  // A returned error completes the once-flag, so a failed build is not tried again.
  std::call_once(shared_once_, [this] {
    common::http::ClientOptions options;
    options.proxy = common::http::ProxyPolicy::none;
    shared_ = build(std::move(options), kSharedClientUnavailable);
  });
  return shared_;
}

std::expected<std::shared_ptr<common::http::HttpClient>, std::string> CloudConnection::adc_client() {
  std::call_once(adc_once_, [this] {
    common::http::ClientOptions options;
    options.proxy = common::http::ProxyPolicy::from_environment;
    adc_ = build(std::move(options), kAdcClientError);
  });
  return adc_;
}

AdcEnvironment CloudConnection::adc_environment() const {
  return settings_.environment ? *settings_.environment : AdcEnvironment::from_process();
}

}  // namespace kavro::vertex
