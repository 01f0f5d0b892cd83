#pragma once
// A cloud connection wired to the fake cloud service through the host map, with a pinned wall
// clock and the credential environment of a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "vertex/connection/cloud_connection.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::testing {

class PinnedClock final : public common::WallClock {
 public:
  explicit PinnedClock(std::uint64_t now) : now_(now) {}
  std::uint64_t unix_time_ms() const override { return now_.load(); }
  void set(std::uint64_t now) { now_ = now; }
  void advance(std::uint64_t ms) { now_ += ms; }

 private:
  std::atomic<std::uint64_t> now_;
};

inline const ConfiguredIdentity kTestIdentity{"ana@example.com", "proyecto-7"};
inline constexpr std::uint64_t kStartMs = 1'760'000'000'000;

inline std::string authorized_user_file(std::string_view client_id = "id-1.apps", std::string_view secret = "s3cr/t",
                                        std::string_view refresh = "1//refresh+token") {
  return nlohmann::json{{"client_id", client_id},
                        {"client_secret", secret},
                        {"refresh_token", refresh},
                        {"type", "authorized_user"}}
      .dump();
}

// Leaves no proxy variable for the credential client to pick up.
inline void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
}

class CloudFixture : public ::testing::Test {
 protected:
  CloudFixture() : fake_(kTestIdentity.principal) { clear_proxy_environment(); }

  // The credential file in the temporary folder, named by GOOGLE_APPLICATION_CREDENTIALS.
  std::filesystem::path credentials() const { return temp_ / "adc.json"; }
  void write_credentials(std::string_view bytes) const { kavro::testing::write_file(credentials(), bytes); }

  CloudSettings settings(std::map<std::string, std::string> extra_hosts = {}) const {
    auto hosts = fake_.host_map_entries();
    for (auto& [host, target] : extra_hosts) hosts[host] = target;
    CloudSettings out;
    out.identity = kTestIdentity;
    out.host_map = std::make_shared<common::http::HostMap>(common::http::HostMap::make(hosts).value());
    out.clock = clock_;
    out.environment = AdcEnvironment{credentials().string(), std::nullopt, std::nullopt};
    return out;
  }

  kavro::testing::TempDir temp_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(kStartMs);
  peers::CloudFake fake_;
};

}  // namespace kavro::vertex::testing
