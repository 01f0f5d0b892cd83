#pragma once
// Helpers of the provider tests: endpoints whose host map sends a provider's public address
// to a loopback fake.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/http/host_map.hpp"
#include "gateway/adapters/provider_client.hpp"

namespace kavro::gateway::testing {

inline ProviderEndpoints endpoints_to(const std::map<std::string, std::string>& entries) {
  auto map = common::http::HostMap::make(entries);
  EXPECT_TRUE(map.has_value()) << (map ? "" : map.error());
  // One client for every call made with them, as the application keeps it.
  return shared_provider_endpoints(std::make_shared<const common::http::HostMap>(std::move(*map)));
}

// The host-map key of each provider's base address.
inline std::string provider_host_key(Provider provider) {
  switch (provider) {
    case Provider::qwen: return "dashscope-intl.aliyuncs.com";
    case Provider::gemini: return "generativelanguage.googleapis.com";
    case Provider::groq: return "api.groq.com";
    case Provider::deepseek: return "api.deepseek.com";
    default: return "127.0.0.1:11434";
  }
}

inline ProviderEndpoints endpoints_for(Provider provider, const std::string& base_url) {
  return endpoints_to({{provider_host_key(provider), base_url}});
}

}  // namespace kavro::gateway::testing
