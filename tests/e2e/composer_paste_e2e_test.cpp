// Images pasted into the composer of the real window under Xvfb with Ctrl+V (XTest), put on the
// clipboard as other programs put them: a PNG copied by an image program (the toolkit offers it as
// PNG, JPEG and its other kinds), a PNG put there by xclip, and a file copied in a file manager.
// Each becomes an attachment with its thumbnail; a text pasted stays a text.
#include "computer/png_encode.hpp"
#include "e2e/desktop_program.hpp"
#include "e2e/hand_scene.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;


std::string picture_png() {
  std::string rgb;
  for (int i = 0; i < 240 * 160; ++i) rgb += std::string{'\xc0', '\x60', '\x30'};
  return computer::encode_rgb_png(rgb, 240, 160).value();
}

// How the image reached the clipboard: the program that put it there and its arguments.
struct Copied {
  std::string how;
  std::vector<std::string> argv;
  std::string chip;  // the attachment's name
};

class ComposerPasteWindowTest : public HandSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void SetUp() override {
    HandSceneTest::SetUp();
    seed_store({question_and_answer("c1", "Plano", "¿Cómo queda el plano?", "Pega una captura.")});
    folder_ = fs::canonical(files_.path());
    write_file(folder_ / "plano.png", picture_png());
  }

  TempDir files_;
  fs::path folder_;
};

TEST_P(ComposerPasteWindowTest, APastedImageBecomesAChipWithItsThumbnailAndTextStaysText) {
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, "await putTourAside(); return true;");
  sized(app, GetParam().width, GetParam().height);
  const std::string png = (folder_ / "plano.png").string();
  const std::vector<Copied> copies{
      {"an image program's copy", {KAVRO_TRANSFER_FIXTURE_PATH, "copy-image", png}, "imagen.png"},
      {"xclip", {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png}, "imagen.png"},
      {"a file manager's copy", {KAVRO_TRANSFER_FIXTURE_PATH, "copy-files", "file://" + png}, "plano.png"},
  };
  int count = 0;
  for (const Copied& copied : copies) {
    SCOPED_TRACE(copied.how);
    DesktopProgram owner(x_.display(), copied.argv);
    ASSERT_TRUE(owner.started());
    for (auto end = std::chrono::steady_clock::now() + 30s; !selection_owned(x_.display(), "CLIPBOARD") && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(selection_owned(x_.display(), "CLIPBOARD"));
    // The person puts the focus in the box once; each paste leaves it there for the next.
    if (count == 0) {
      page(app, R"(
        const box = document.querySelector(".composer textarea");
        box.focus();
        return await until(() => document.activeElement === box, "the composer's focus");)");
    }
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(press_key(x_.display(), *window, "v", {"Control_L"}));
    count += 1;
    const json pasted = page(app, fmt::format(R"(
      const pictures = () => [...document.querySelectorAll(".attachment-chips .attachment-image")];
      await until(() => pictures().length === {} && pictures().every((li) => li.querySelector("img")?.naturalWidth > 0),
                  "the pasted image", () => document.querySelector(".chat-column").innerText.slice(-400));
      const box = document.querySelector(".composer textarea");
      await until(() => document.querySelector(".chat-column").getAttribute("aria-busy") === "false", "the paste's end");
      const last = pictures().at(-1);
      return {{name: last.querySelector(".attachment-name").textContent, text: box.value, focused: document.activeElement === box}};)", count));
    EXPECT_EQ(pasted, (json{{"name", copied.chip}, {"text", ""}, {"focused", true}}));
  }
  screenshot("composer-pasted-images-" + GetParam().name() + ".png");

  // A text on the clipboard is pasted as text, and attaches nothing.
  write_file(folder_ / "texto.txt", "Revisa el plano, por favor");
  DesktopProgram text(x_.display(), {"xclip", "-quiet", "-selection", "clipboard", "-i", (folder_ / "texto.txt").string()});
  ASSERT_TRUE(text.started());
  for (auto end = std::chrono::steady_clock::now() + 30s; !selection_owned(x_.display(), "CLIPBOARD") && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  const auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  ASSERT_TRUE(press_key(x_.display(), *window, "v", {"Control_L"}));
  page(app, R"(return await until(() => document.querySelector(".composer textarea").value !== "", "the pasted text");)");
  EXPECT_EQ(page(app, R"(
    return {text: document.querySelector(".composer textarea").value,
            pictures: document.querySelectorAll(".attachment-chips li").length};)"),
            (json{{"text", "Revisa el plano, por favor"}, {"pictures", count}}));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ComposerPasteWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const auto& info) { return "W" + info.param.name(); });

}  // namespace
}  // namespace kavro::testing
