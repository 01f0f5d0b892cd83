// The computer-use commands through the real command host, as the interface calls them: bad
// goals refused with nothing changed, one run at a time, run ids counted per process, and the
// running flag kept until the run has ended (without a display each run soon fails); and a run
// still going on when the host's input ends, on a display of its own against the fake cloud
// service, stopped and waited for before the host's services go.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/x_display.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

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

// In the sanitizer build (its options are in the environment), the host's reports go to files
// beside `prefix` rather than to the test's output, so that a test can look for them.
void report_sanitizers_into(HostOptions& options, const std::filesystem::path& prefix) {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      options.environment[name] = std::string(value) + ":log_path=" + prefix.string();
    }
  }
}

// The text of every report written beside `prefix` (empty when there is none).
std::string sanitizer_reports(const std::filesystem::path& prefix) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path())) {
    if (!entry.path().filename().string().starts_with(prefix.filename().string())) continue;
    std::ifstream file(entry.path());
    text += std::string(std::istreambuf_iterator<char>(file), {});
  }
  return text;
}

// The host's input ends while a run goes on: the host stops the run and waits for its thread
// before its application handle and states go, and exits with 0 (a sanitizer report ends it
// otherwise), whatever the run is doing then.
TEST(ComputerCommandsHostTest, InputEndingDuringARunEndsTheRunFirst) {
  struct Case {
    std::string name;
    // Scripts the fake model; the run goes on for as long as the host lets it.
    std::function<void(peers::CloudFake&)> script;
    std::size_t requests_before_end;  // the model's requests that show the run under way
  };
  const std::vector<Case> cases{
      {"every answer asks for another look at the screen",
       [](peers::CloudFake& fake) {
         const std::string look = peers::computer_reply({peers::call_part("take_screenshot", json::object())}).dump();
         fake.peer().enqueue_matching("computer", peers::body_contains("Controlas"), peers::ScriptedAnswer::json(200, look),
                                      true);
       },
       3},
      {"the model has not answered yet",
       [](peers::CloudFake& fake) {
         const std::string done = peers::computer_reply({peers::text_part("Listo.")}).dump();
         fake.peer().enqueue("computer", peers::delayed(peers::ScriptedAnswer::json(200, done), std::chrono::minutes(10)));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::XvfbServer x("640x480x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    peers::CloudFake fake(vertex::configured_identity().principal);
    c.script(fake);
    TempDir home;
    std::ofstream(home.path() / "adc.json")
        << R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})";
    const json seams{{"hosts", fake.host_map_entries()}};
    HostOptions options{home.path(),
                        {{"KAVRO_TEST_SEAMS", seams.dump()},
                         {"GOOGLE_APPLICATION_CREDENTIALS", (home.path() / "adc.json").string()},
                         {"DISPLAY", x.display()}},
                        std::chrono::milliseconds(60000)};
    const std::filesystem::path reports = home.path() / "sanitizer-reports";
    report_sanitizers_into(options, reports);
    HostSession host(options);

    ASSERT_EQ(host.call(host_request("start", "computer_start", {{"goal", "mira la pantalla"}}))["ok"], 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (fake.peer().count("computer") < c.requests_before_end && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fake.peer().count("computer"), c.requests_before_end) << "the run did not get under way";
    EXPECT_TRUE(running(host));

    EXPECT_EQ(host.finish(), 0);
    // A report written while the process was already exiting can leave its status at 0.
    EXPECT_EQ(sanitizer_reports(reports), "");
  }
}

}  // namespace
}  // namespace kavro
