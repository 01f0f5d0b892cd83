// The thumbnail's tooltip "Abrir imagen" in the real window: drawn while the pointer rests on the
// picture, gone once the picture's editor opens over it, though the pointer stays where it was.
#include "common/base64.hpp"
#include "computer/png_encode.hpp"
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The window type of the toolkit's tooltips.
constexpr const char* kTooltip = "_NET_WM_WINDOW_TYPE_TOOLTIP";

class PictureTooltipWindowTest : public WindowSceneTest {
 protected:
  // Runs `body` after the page's helpers and answers its value; the test fails when the page does.
  json page(AppProcess& app, const std::string& body) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + body, 90s);
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok") ? (*answer)["ok"] : json();
  }

  // The toolkit's tooltips shown once `wanted` holds of them; what they are after a minute otherwise.
  std::vector<WindowInfo> tooltips_once(const std::function<bool(const std::vector<WindowInfo>&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto tooltips = shown_windows_typed(x_.display(), {kTooltip});
    while (!wanted(tooltips) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      tooltips = shown_windows_typed(x_.display(), {kTooltip});
    }
    return tooltips;
  }

  // The pointer moved to the page's point [x, y] of `window`, as a hand moves it.
  void move_to(const WindowInfo& window, const json& point) {
    ASSERT_TRUE(move_pointer(x_.display(), window.x + point[0].get<int>(), window.y + point[1].get<int>()));
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
};

// The press that opens the editor takes a drawn tooltip away by itself; when the page is busy at
// that press, the web view draws the tooltip only after it, over the editor. Here the tooltip is
// drawn first and the thumbnail's own click opens the editor, with no press to take it away.
TEST_F(PictureTooltipWindowTest, TheThumbnailsTooltipGoesOnceItsPictureOpensUnderAStillPointer) {
  seed_store({question_and_answer("c1", "Plano", "Te paso el plano", "Adjúntalo cuando quieras.")});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  std::string rgb;
  for (int i = 0; i < 320 * 200; ++i) rgb += std::string{'\x2a', '\x9d', '\x58'};
  const std::string base64 = common::base64_encode(computer::encode_rgb_png(rgb, 320, 200).value());
  page(app, R"JS(
    await putTourAside();
    await window.__KAVRO_IPC__.invoke("intake_paste", {id: "c1", name: "plano.png", data: )JS" + json(base64).dump() + R"JS(});
    await until(() => document.querySelector(".attachment-image .image-thumbnail img")?.naturalWidth > 0, "the thumbnail");
    return true;
  )JS");
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{1024, 700}, Size{1600, 1000}}) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, size.width, size.height));
    window = find_window(x_.display(), "KAVRO");
    // Where the pointer rests between cases (the chat's name, which has no tooltip) and the
    // thumbnail's centre, once the window has its size.
    const json at = page(app, "await until(() => innerWidth === " + std::to_string(size.width) + " && innerHeight === " +
                                  std::to_string(size.height) + R"JS(, "the size");
      const centre = (node) => { const r = node.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
      if (!window.__pointer) addEventListener("mousemove", (event) => (window.__pointer = [event.clientX, event.clientY]), {capture: true});
      window.__pointer = [];
      const thumb = document.querySelector(".attachment-image .image-thumbnail");
      thumb.scrollIntoView({block: "nearest"});
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return {rest: centre(document.querySelector(".conversation-heading h2") ?? document.querySelector("h1")), thumb: centre(thumb)};
    )JS");
    ASSERT_TRUE(at.contains("thumb")) << at.dump();
    // The pointer at rest, then on the thumbnail, each seen by the page before the next move. The
    // toolkit looks for a tooltip as the pointer moves: the web view names the thumbnail's once the
    // page has seen the pointer on it, and the hand's next move, a pixel further, shows it.
    const auto pointer_at = [&](const json& point) {
      move_to(*window, point);
      page(app, "const point = " + point.dump() + R"JS(;
        await until(() => window.__pointer[0] === point[0] && window.__pointer[1] === point[1], "the pointer at " + point,
                    () => JSON.stringify(window.__pointer));
        return true;
      )JS");
    };
    pointer_at(at["rest"]);
    ASSERT_TRUE(shown_windows_typed(x_.display(), {kTooltip}).empty()) << "a tooltip before the thumbnail's";
    pointer_at(at["thumb"]);
    pointer_at(json{at["thumb"][0].get<int>() + 1, at["thumb"][1].get<int>()});
    ASSERT_EQ(tooltips_once([](const auto& tooltips) { return !tooltips.empty(); }).size(), 1u) << "the thumbnail's tooltip";
    screenshot("picture-tooltip-over-thumbnail-" + name + ".png");

    page(app, R"JS(
      document.querySelector(".attachment-image .image-thumbnail").click();
      const dialog = await until(() => document.querySelector("dialog.image-viewer:modal"), "the editor");
      await until(() => dialog.querySelector(".image-viewer-size").textContent.startsWith("320 × 200"), "the picture");
      return true;
    )JS");
    const auto left = tooltips_once([](const auto& tooltips) { return tooltips.empty(); });
    screenshot("picture-tooltip-editor-open-" + name + ".png");
    EXPECT_TRUE(left.empty()) << "a tooltip stays over the editor at " << left.front().x << ", " << left.front().y;
    page(app, R"JS(
      document.querySelector('dialog.image-viewer button[aria-label="Cerrar"]').click();
      await until(() => !document.querySelector("dialog.image-viewer") && document.querySelector(".attachment-image .image-thumbnail img")?.getClientRects().length,
                  "the editor closed and the thumbnail's picture back");
      return true;
    )JS");
  }
}

}  // namespace
}  // namespace kavro::testing
