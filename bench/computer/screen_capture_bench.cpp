// One computer-use look at a 1920 × 1080 screen (the capture of the X display, the model's
// 1280-pixel PNG and the bar's thumbnail) beside ffmpeg grabbing the same display into one PNG.
// Both run on an Xvfb display of their own, showing a picture with detail in every row.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/child_process.hpp"
#include "computer/screen_capture.hpp"
#include "computer/x11_desktop.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_folder.hpp"

// Last: the X headers' macros would break the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// The display, with a window whose pixels vary from one to the next.
class BusyScreen {
 public:
  BusyScreen() {
    if (x_.display().empty()) throw std::runtime_error("Xvfb did not start");
    display_ = XOpenDisplay(x_.display().c_str());
    if (display_ == nullptr) throw std::runtime_error("no display");
    const int screen = DefaultScreen(display_);
    const Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1920, 1080, 0, 0, 0);
    XMapWindow(display_, window);
    GC gc = XCreateGC(display_, window, 0, nullptr);
    for (int y = 0; y < 1080; y += 3) {
      for (int x = 0; x < 1920; x += 40) {
        XSetForeground(display_, gc, static_cast<unsigned long>((x * 7919 + y * 104729) & 0xFFFFFF));
        XFillRectangle(display_, window, gc, x, y, 40, 3);
      }
    }
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  ~BusyScreen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  const std::string& name() const { return x_.display(); }

 private:
  kavro::testing::XvfbServer x_{"1920x1080x24"};
  Display* display_ = nullptr;
};

BusyScreen& screen() {
  static BusyScreen made;
  return made;
}

void BM_CaptureModelImageAndThumbnail(benchmark::State& state) {
  auto desktop = kavro::computer::open_x11_desktop(kavro::computer::x11_display(screen().name()));
  for (auto _ : state) {
    auto capture = desktop->capture_screen();
    if (!capture) throw std::runtime_error(capture.error());
    auto part = kavro::computer::screenshot_part(*capture);
    const std::string thumb = kavro::computer::screenshot_thumbnail(*capture);
    if (!part || thumb.empty()) throw std::runtime_error("no picture");
    benchmark::DoNotOptimize(thumb.data());
  }
}
BENCHMARK(BM_CaptureModelImageAndThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FfmpegX11GrabOnePng(benchmark::State& state) {
  kavro::testing::TempDir folder;
  const fs::path out = folder.path() / "grab.png";
  kavro::common::ChildSpec spec;
  spec.program = "/usr/bin/ffmpeg";
  spec.args = {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", screen().name() + ".0",
               "-frames:v", "1", out.string()};
  spec.time_limit = std::chrono::minutes(1);
  for (auto _ : state) {
    auto result = kavro::common::run_child(spec);
    if (!result || result->exit_code != 0 || !fs::exists(out)) throw std::runtime_error("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegX11GrabOnePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
