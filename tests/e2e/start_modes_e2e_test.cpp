// Start modes with real processes on one profile: a supervisor start against a held storage,
// an interactive start against another interactive instance, and against a supervisor.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StartModes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }
  fs::path marker() const { return home_.path() / ".kavro" / "supervisor-yield"; }
  // Whether the yield request appears with its text while `process` still runs.
  bool marker_reads_yield_while(AppProcess& process) const {
    while (process.running()) {
      std::string content;
      if (std::ifstream file(marker()); std::getline(file, content) && content == "yield") return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  XvfbServer x_;
  TempDir home_;
};

TEST_F(StartModes, ASupervisorStartEndsAtOnceWhileTheStorageIsHeld) {
  AppProcess first(x_.display(), home_.path());
  ASSERT_TRUE(first.wait_ready(60s));
  const auto started = std::chrono::steady_clock::now();
  AppProcess supervisor(x_.display(), home_.path(), {"--background-supervisor"});
  EXPECT_EQ(supervisor.wait_exit(60s), std::optional<int>(0));
  // Well short of the retries an interactive start makes against a held storage.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 29s);
  EXPECT_FALSE(supervisor.next_line(100ms));  // it never built a window
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.close_main_window(30s), std::optional<int>(0));
}

TEST_F(StartModes, AnInteractiveStartAgainstAnotherInstanceGivesUpAfterItsRetries) {
  AppProcess first(x_.display(), home_.path());
  ASSERT_TRUE(first.wait_ready(60s));
  const auto started = std::chrono::steady_clock::now();
  AppProcess second(x_.display(), home_.path());
  // The second start asks the holder to yield while it retries; the request is read as soon as
  // it is there, however slowly the second process gets going.
  EXPECT_TRUE(marker_reads_yield_while(second));
  EXPECT_EQ(second.wait_exit(120s), std::optional<int>(101));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 29s);  // it went through its retries
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.close_main_window(30s), std::optional<int>(0));
}

TEST_F(StartModes, AnInteractiveStartMakesARunningSupervisorYield) {
  AppProcess supervisor(x_.display(), home_.path(), {"--background-supervisor"});
  ASSERT_TRUE(supervisor.wait_ready(60s));  // its hidden main window's page has loaded
  auto hidden = find_window(x_.display(), "KAVRO");
  EXPECT_TRUE(!hidden || !hidden->mapped);
  AppProcess interactive(x_.display(), home_.path());
  EXPECT_TRUE(interactive.wait_ready(40s));
  EXPECT_EQ(supervisor.wait_exit(30s), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(marker()));
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->mapped);
  EXPECT_EQ(interactive.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
