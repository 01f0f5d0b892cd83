// Start modes with real processes on one profile: a supervisor start against a held storage,
// an interactive start against another interactive instance, and against a supervisor. The
// starts' timed waits run faster through the seam "wait_speed" where a test would otherwise wait
// out the program's own pauses.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "host/host_client.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What an interactive start's retries against a held storage last on its own clock: 60 pauses
// of half a second.
constexpr std::chrono::milliseconds kRetrySpan{30'000};

// The environment of a start whose timed waits run `speed` times faster.
std::map<std::string, std::string> faster_waits(unsigned speed) {
  return {{"KAVRO_TEST_SEAMS", nlohmann::json{{"wait_speed", speed}}.dump()}};
}

class StartModes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }
  fs::path marker() const { return home_.path() / ".kavro" / "supervisor-yield"; }
  // When the yield request was written, once it appears with its text while `process` still
  // runs; none when the process ends without it.
  std::optional<std::chrono::system_clock::time_point> yield_request_while(AppProcess& process) const {
    while (process.running()) {
      std::string content;
      struct stat info {};
      if (std::ifstream file(marker()); std::getline(file, content) && content == "yield" &&
                                        ::stat(marker().c_str(), &info) == 0) {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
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
  constexpr unsigned kSpeed = 100;
  AppProcess second(x_.display(), home_.path(), {}, faster_waits(kSpeed));
  // The second start asks the holder to yield while it retries; the request is read as soon as
  // it is there, however slowly the second process gets going.
  const auto asked = yield_request_while(second);
  ASSERT_TRUE(asked) << "the second start never asked the holder to yield";
  EXPECT_EQ(second.wait_exit(120s), std::optional<int>(101));
  // It went through its retries between asking and giving up.
  EXPECT_GE(std::chrono::system_clock::now() - *asked, kRetrySpan * 29 / 30 / kSpeed);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.close_main_window(30s), std::optional<int>(0));
}

TEST_F(StartModes, AnInteractiveStartMakesARunningSupervisorYield) {
  // The supervisor looks for the request every second instead of every five; idle, it would end
  // by itself only after twelve.
  AppProcess supervisor(x_.display(), home_.path(), {"--background-supervisor"}, faster_waits(5));
  ASSERT_TRUE(supervisor.wait_ready(60s));  // its hidden main window's page has loaded
  auto hidden = find_window(x_.display(), "KAVRO");
  EXPECT_TRUE(!hidden || !hidden->mapped);
  ASSERT_TRUE(supervisor.running());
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
