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
  XvfbServer x_;
  TempDir home_;
};

TEST_F(StartModes, ASupervisorStartEndsAtOnceWhileTheStorageIsHeld) {
  AppProcess first(x_.display(), home_.path());
  ASSERT_TRUE(first.wait_ready(60s));
  const auto started = std::chrono::steady_clock::now();
  AppProcess supervisor(x_.display(), home_.path(), {"--background-supervisor"});
  EXPECT_EQ(supervisor.wait_exit(20s), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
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
  std::this_thread::sleep_for(3s);
  std::string content;
  std::getline(std::ifstream(marker()), content);
  EXPECT_EQ(content, "yield");
  EXPECT_EQ(second.wait_exit(60s), std::optional<int>(101));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 29s);
  EXPECT_LT(waited, 45s);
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
  EXPECT_EQ(supervisor.wait_exit(5s), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(marker()));
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->mapped);
  EXPECT_EQ(interactive.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
