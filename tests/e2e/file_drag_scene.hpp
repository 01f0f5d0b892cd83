#pragma once
// Files dragged from another program of the desktop onto the real window under Xvfb, as a hand
// drags them (XTest): a small GTK program offers them, the hand carries them over an element of the
// page until the chat outlines itself, and lets go there. The screen is wider than every window
// size tried, so that the drag source sits beside the window.
#include "e2e/desktop_program.hpp"
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {

// Where the drag source sits: right of every window size tried, on a screen wider than them.
inline constexpr int kSourceX = 1700;
inline constexpr int kSourceY = 60;

// The file address of `path`, its bytes outside the unreserved ones percent-encoded, as a file
// manager writes it.
inline std::string file_address(const std::filesystem::path& path) {
  std::string address = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') address += static_cast<char>(c);
    else address += fmt::format("%{:02X}", c);
  }
  return address;
}

// The test's drag source (a small GTK program) offering `files`.
inline std::vector<std::string> drag_source(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> argv{KAVRO_TRANSFER_FIXTURE_PATH, "drag", std::to_string(kSourceX), std::to_string(kSourceY)};
  for (const std::filesystem::path& file : files) argv.push_back(file_address(file));
  return argv;
}

class FileDragSceneTest : public HandSceneTest {
 protected:
  FileDragSceneTest() : HandSceneTest("1800x1100x24") {}

  // Drags `files` from the drag source onto the element the page expression `element` finds, as
  // a hand does: presses on the source, moves over the element until the chat shows its outline
  // (saved as `shot` when named), lets go there, and ends the source once the window has the drop.
  void drag_files(AppProcess& app, const std::vector<std::filesystem::path>& files, const std::string& element,
                  const std::string& shot = "") {
    page(app, R"(
      if (!window.__drags) window.__KAVRO_IPC__.onDragDrop((e) => window.__drags.push(e));
      window.__drags = [];
      return true;)");
    DesktopProgram source(x_.display(), drag_source(files));
    ASSERT_TRUE(source.started());
    std::optional<WindowInfo> from;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); !(from && from->mapped) && std::chrono::steady_clock::now() < end;) {
      from = find_window(x_.display(), "Fuente de arrastre");
      if (!(from && from->mapped)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(from && from->mapped) << "the drag source did not show";
    const nlohmann::json point = page(app, fmt::format("return await target({}, 'where the files are dropped', false);", element));
    ASSERT_TRUE(point.is_object()) << point.dump();
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    const int x = window->x + point["x"].get<int>();
    const int y = window->y + point["y"].get<int>();
    hand_->place_pointer({from->x + 30, from->y + 30});
    const computer::ButtonEvent press[] = {{computer::PointerButton::left, true}};
    hand_->send_buttons(press);
    // Out of the source past the toolkit's drag threshold, then over the element: moved again a
    // pixel at a time until the chat shows where the files will land.
    hand_->place_pointer({from->x + 10, from->y + 30});
    hand_->place_pointer({from->x - 20, from->y + 30});
    bool outlined = false;
    for (int step = 0; step < 600 && !outlined; ++step) {
      hand_->place_pointer({x + step % 2, y});
      outlined = page(app, "return !!document.querySelector('.file-drop-zone');") == nlohmann::json(true);
    }
    ASSERT_TRUE(outlined) << "the chat never showed where the drop lands";
    EXPECT_EQ(page(app, "return document.querySelector('.file-drop-zone').textContent;"), "Suelta aquí para adjuntar los archivos a este chat");
    if (!shot.empty()) screenshot(shot);
    // Let go once the window has answered the drag's last move: a busy toolkit may fold moves made
    // before its last answer into one, so the hand moves again a pixel at a time until one is told.
    bool answered = false;
    for (int step = 0; step < 600 && !answered; ++step) {
      const int dx = 2 + step % 2;
      hand_->place_pointer({x + dx, y + 2});
      answered = page(app, fmt::format("return window.__drags.some((e) => e.type === 'over' && e.position.x === {} && e.position.y === {});",
                                       point["x"].get<int>() + dx, point["y"].get<int>() + 2)) == nlohmann::json(true);
    }
    ASSERT_TRUE(answered) << "the window never told the drag's last move";
    const computer::ButtonEvent release[] = {{computer::PointerButton::left, false}};
    hand_->send_buttons(release);
    // The source hands the files over after the release: it runs until the window has them.
    page(app, "return await until(() => window.__drags.some((e) => e.type === 'drop'), 'the drop', () => JSON.stringify(window.__drags));");
  }
};

}  // namespace kavro::testing
