// The computer-use commands through the real command host, as the interface calls them: bad
// goals refused with nothing changed, one run at a time, run ids counted per process, and the
// running flag kept until the run has ended (the host has no display: each run soon fails).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "host/host_client.hpp"
#include "support/temp_dir.hpp"

namespace kavro {
namespace {

using nlohmann::json;
using testing::host_request;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

bool running(HostSession& host) { return host.call(host_request("r", "computer_running"))["ok"] == true; }

// Waits for the run to end; false when it has not after a minute.
bool run_ends(HostSession& host) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (running(host)) {
    if (std::chrono::steady_clock::now() > end) return false;
  }
  return true;
}

TEST(ComputerCommandsHostTest, StartsOneRunAtATime) {
  TempDir home;
  HostSession host(HostOptions{home.path(), {}, std::chrono::milliseconds(120000)});

  for (const std::string& goal : {std::string("   \n"), std::string(4001, 'a'), std::string()}) {
    EXPECT_EQ(host.call(host_request("bad", "computer_start", {{"goal", goal}}))["error"], "Dime qué hacer en el equipo");
  }
  EXPECT_FALSE(running(host));
  EXPECT_EQ(host.call(host_request("confirm", "computer_confirm", {{"allow", true}})), (json{{"id", "confirm"}, {"ok", nullptr}}));

  EXPECT_EQ(host.call(host_request("first", "computer_start", {{"goal", std::string(3998, 'a') + " ñ"}}))["ok"], 1);
  EXPECT_TRUE(running(host));
  EXPECT_EQ(host.call(host_request("second", "computer_selftest"))["error"], "KAVRO ya está controlando el equipo");
  EXPECT_EQ(host.call(host_request("stop", "computer_stop"))["ok"], nullptr);
  ASSERT_TRUE(run_ends(host));

  // The refused start took no run id.
  EXPECT_EQ(host.call(host_request("selftest", "computer_selftest"))["ok"], 2);
  ASSERT_TRUE(run_ends(host));
}

}  // namespace
}  // namespace kavro
