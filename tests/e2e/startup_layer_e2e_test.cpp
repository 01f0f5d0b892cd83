// A window's first moments in the real window under Xvfb, as the screen shows them: the window is
// dark from its first frame (never the toolkit's white), the start-up layer covers the page until
// it has shown its mark, and then fades out to the page, never back in. How long the interface
// takes to start depends on the machine; none of this does.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;

// One look at the screen: whether a patch of the window is light all over (an empty window of the
// toolkit), whether the menu bar's names are drawn (the page shows, even behind the first start's
// guide), and whether the middle holds the layer's mark.
struct StartFrame {
  std::chrono::milliseconds at;
  bool light = false;
  bool page = false;
  bool mark = false;
};

bool all_of_area(const std::optional<ScreenArea>& area, bool (*test)(unsigned long)) {
  return area && std::ranges::all_of(area->rgb, test);
}
bool any_of_area(const std::optional<ScreenArea>& area, bool (*test)(unsigned long)) {
  return area && std::ranges::any_of(area->rgb, test);
}
// Each channel at least `floor`.
template <unsigned long floor>
bool at_least(unsigned long colour) {
  return (colour >> 16 & 0xff) >= floor && (colour >> 8 & 0xff) >= floor && (colour & 0xff) >= floor;
}

std::string timeline(const std::vector<StartFrame>& frames) {
  std::string text;
  for (const auto& frame : frames) {
    text += fmt::format("{}ms{}{}{} ", frame.at.count(), frame.light ? " light" : "", frame.page ? " page" : "",
                        frame.mark ? " mark" : "");
  }
  return text;
}

TEST(StartupLayerWindowTest, TheLayerCoversTheWindowFromItsFirstFrameAndFadesOutToThePage) {
  XvfbServer x("1280x800x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir home;
  AppProcess app(x.display(), home.path());
  std::vector<StartFrame> frames;
  const auto started = std::chrono::steady_clock::now();
  std::optional<WindowInfo> window;
  while (std::chrono::steady_clock::now() - started < 60s) {
    window = find_window(x.display(), "KAVRO");
    if (window && window->mapped && window->width > 400 && window->height > 300) break;
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(window && window->mapped) << "the window never appeared";
  const auto mapped = std::chrono::steady_clock::now();
  // Looks until the page has shown for a second without a break: the layer lasts 2.6 s from the
  // interface's first frame. Since when the page has shown (the clock's epoch while it has not).
  std::chrono::steady_clock::time_point page_since{};
  while (std::chrono::steady_clock::now() - mapped < 60s) {
    const int w = window->width;
    const int h = window->height;
    StartFrame frame;
    frame.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mapped);
    frame.light = all_of_area(screen_area(x.display(), window->x + 60, window->y + h * 3 / 5, 40, 40), at_least<0xc0>);
    frame.page = !frame.light && any_of_area(screen_area(x.display(), window->x + 30, window->y + 4, 210, 20), at_least<0x30>);
    frame.mark = !frame.light && any_of_area(screen_area(x.display(), window->x + w / 2 - 80, window->y + h / 2 - 45, 220, 55), at_least<0xb0>);
    frames.push_back(frame);
    const auto now = std::chrono::steady_clock::now();
    if (!frame.page) page_since = {};
    else if (page_since == decltype(page_since){}) page_since = now;
    if (page_since != decltype(page_since){} && now - page_since > 1s) break;
    std::this_thread::sleep_for(3ms);
  }
  const auto first_page = std::ranges::find_if(frames, &StartFrame::page);
  ASSERT_NE(first_page, frames.end()) << "the page never showed: " << timeline(frames);
  EXPECT_TRUE(std::ranges::none_of(frames, &StartFrame::light)) << timeline(frames);
  // The page came through only once the layer had shown its mark over it.
  EXPECT_TRUE(std::any_of(frames.begin(), first_page, [](const StartFrame& frame) { return frame.mark; })) << timeline(frames);
  // Once through, the page stays: the layer fades out, never back in.
  EXPECT_TRUE(std::all_of(first_page, frames.end(), [](const StartFrame& frame) { return frame.page; })) << timeline(frames);
  app.send(nlohmann::json{{"id", "close"}, {"close", "main"}});
  EXPECT_EQ(app.wait_exit(15s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
