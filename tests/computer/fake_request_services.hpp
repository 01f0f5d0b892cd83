#pragma once
// The computer-use request's services pointed at the fake cloud service: a real HTTP client whose
// host map sends the service's addresses to the fake, a fixed token and project.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/http/host_map.hpp"
#include "computer/computer_request.hpp"
#include "peers/cloud_fake.hpp"

namespace kavro::testing {

inline computer::ComputerRequestServices computer_services_against(const peers::CloudFake& fake, std::string token, std::string project) {
  computer::ComputerRequestServices services;
  auto map = common::http::HostMap::make(fake.host_map_entries());
  EXPECT_TRUE(map) << map.error();
  if (!map) return services;
  common::http::ClientOptions options;
  options.host_map = std::make_shared<common::http::HostMap>(std::move(*map));
  options.proxy = common::http::ProxyPolicy::none;
  auto client = common::http::HttpClient::create(std::move(options));
  EXPECT_TRUE(client);
  if (!client) return services;
  services.client = [client = *client]() -> std::expected<std::shared_ptr<common::http::HttpClient>, std::string> {
    return client;
  };
  services.access_token = [token = std::move(token)]() -> std::expected<std::string, std::string> { return token; };
  services.project = std::move(project);
  services.global_base = "https://aiplatform.googleapis.com";
  services.regional_base = "https://us-central1-aiplatform.googleapis.com";
  return services;
}

}  // namespace kavro::testing
