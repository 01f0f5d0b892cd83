// The window as it first appears, under Xvfb: a press on the navigation rail as soon as the screen
// shows the rail is the person's, and nothing the page does as it starts undoes it.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Half the side of the square around a rail button's centre that tells whether the screen shows it.
constexpr int kHalfSide = 10;

// How many of `drawn`'s pixels that differ from its corner (the button's ink) `now` shows, near
// enough, and how many there are.
std::pair<int, int> ink_shown(const ScreenArea& drawn, const ScreenArea& now) {
  const unsigned long background = drawn.at(0, 0);
  const auto near = [](unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 24) return false;
    }
    return true;
  };
  int ink = 0;
  int shown = 0;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (near(drawn.at(x, y), background)) continue;
      ++ink;
      if (near(now.at(x, y), drawn.at(x, y)) && !near(now.at(x, y), background)) ++shown;
    }
  }
  return {ink, shown};
}

class PageStartWindowTest : public HandSceneTest {};

TEST_F(PageStartWindowTest, APressOnTheRailAsSoonAsTheScreenShowsItIsKept) {
  seed_store({question_and_answer("c1", "Notas", "¿Qué falta?", "Nada más por hoy.")});
  const auto seams = environment(json::object(), fake_.host_map_entries());
  // A first start: the tour put aside and the start-up animation turned off (it covers the window's
  // first moments), the window closed on the chat view; where "Proyectos" is and how the screen
  // shows it.
  json at;
  std::optional<ScreenArea> drawn;
  {
    AppProcess app(x_.display(), home_.path(), {}, seams);
    ASSERT_TRUE(app.wait_ready(60s));
    at = page(app, R"(
      await putTourAside();
      localStorage.setItem("kavro-appearance-r8", JSON.stringify({...JSON.parse(localStorage.getItem("kavro-appearance-r8") ?? "{}"), intro: false}));
      return await target(document.querySelector('.navigation-shell [aria-label="Proyectos"]'), "Proyectos");
    )");
    ASSERT_TRUE(at.is_object()) << at.dump();
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    at["x"] = window->x + at["x"].get<int>();
    at["y"] = window->y + at["y"].get<int>();
    drawn = screen_area(x_.display(), at["x"].get<int>() - kHalfSide, at["y"].get<int>() - kHalfSide, 2 * kHalfSide, 2 * kHalfSide);
    ASSERT_TRUE(drawn);
    ASSERT_GT(ink_shown(*drawn, *drawn).first, 4) << "no ink on the rail's button";
    ASSERT_EQ(app.close_main_window(30s), std::optional<int>(0));
  }

  // The next start: the pointer rests on the button's place, and presses the moment the screen
  // shows the button's ink.
  AppProcess app(x_.display(), home_.path(), {}, seams);
  hand_->place_pointer({at["x"].get<int>(), at["y"].get<int>()});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    const auto now = screen_area(x_.display(), at["x"].get<int>() - kHalfSide, at["y"].get<int>() - kHalfSide, 2 * kHalfSide, 2 * kHalfSide);
    const auto [ink, matching] = now ? ink_shown(*drawn, *now) : std::pair<int, int>{1, 0};
    shown = matching * 10 >= ink * 9;
    if (!shown) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(shown) << "the screen never showed the rail";
  const computer::ButtonEvent click[] = {{computer::PointerButton::left, true}, {computer::PointerButton::left, false}};
  hand_->send_buttons(click);
  ASSERT_TRUE(app.wait_ready(60s));
  // Once the page has started and the press has reached it: the projects view stays.
  const json view = page(app, R"(
    const heading = () => document.querySelector(".main .page-head h1")?.textContent;
    await until(() => heading() === "Mis proyectos", "the projects view");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return heading();
  )");
  EXPECT_EQ(view, "Mis proyectos");
  screenshot("page-start-rail-press.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
