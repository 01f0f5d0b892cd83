// The image editor in the window's own web view under Xvfb: a picture at the editor's size cap
// (4,096 × 1,953, just under 8 megapixels) pasted into a chat, then opened from its thumbnail
// until the editor holds it, ready to edit (the thumbnail's picture decoded and drawn, the
// back-end's record asked beside it). The floor is the web view decoding the same picture and
// drawing it on a canvas alone, shown at the size the editor shows it.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;

// Put in front of each script this benchmark sends. The page must set data-ready on its body
// before anything else runs, and that wait has no limit of its own. until polls every 2 ms and
// rejects after 120,000 ms with the first 400 characters of the page's text, which then serve as
// the failure's reason. width and height are shared by the script that makes the picture and the
// one that checks the editor's canvas, so the two sizes can't drift apart.
constexpr const char* kHelpers = R"js(
  await new Promise((resolve) => {
    const check = () => (document.body && document.body.dataset.ready === "true") ? resolve() : setTimeout(check, 5);
    check();
  });
  const until = (test, limit = 120000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => test() ? resolve() : (performance.now() - started > limit ? reject("timed out: " + document.body.innerText.slice(0, 400)) : setTimeout(check, 2));
    check();
  });
  // The next frame drawn: its callbacks run before it is painted, so a task queued there runs after.
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const width = 4096;
  const height = 1953;
)js";

// A new chat holding the pasted picture: soft gradients with a grid, as a chart or a map would be.
constexpr const char* kPaste = R"js(
  document.querySelector(".new-chat").click();
  await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'));
  const snapshot = await window.__KAVRO_IPC__.invoke("vertex_snapshot", {});
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  const gradient = context.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, "#12324a");
  gradient.addColorStop(0.5, "#2f8f83");
  gradient.addColorStop(1, "#e8c547");
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
  context.strokeStyle = "rgba(255, 255, 255, 0.35)";
  for (let x = 0; x < width; x += 64) context.strokeRect(x, 0, 1, height);
  for (let y = 0; y < height; y += 64) context.strokeRect(0, y, width, 1);
  const data = canvas.toDataURL("image/png").split(",")[1];
  await window.__KAVRO_IPC__.invoke("intake_paste", {id: snapshot.selected, name: "mapa.png", data});
  await until(() => document.querySelector(".attachment-image .image-thumbnail img"));
  return {chat: snapshot.selected, bytes: Math.floor(data.length * 3 / 4)};
)js";

// Opened from the thumbnail until the editor's canvas holds the whole picture, then the frame
// that shows it; with the size the picture is shown at, for the floor.
constexpr const char* kOpen = R"js(
  const started = performance.now();
  document.querySelector(".attachment-image .image-thumbnail").click();
  await until(() => { const node = document.querySelector(".image-viewer canvas"); return node && node.width === width && node.height === height; });
  await frame();
  const editor = performance.now() - started;
  const shown = document.querySelector(".image-viewer canvas").getBoundingClientRect();
  [...document.querySelectorAll(".image-viewer button")].find((node) => node.getAttribute("aria-label") === "Cerrar").click();
  await until(() => !document.querySelector(".image-viewer"));
  return {editor, width: shown.width, height: shown.height};
)js";

// CHAT, twice, and SHOWN, once, are placeholders that the benchmark replaces before sending. The
// preview is fetched before the clock starts, so the back-end's calls stay out of the floor; the
// clock covers decoding, drawing, placing the canvas and one frame. The canvas is removed
// afterwards so that the next opening of the editor doesn't carry it in the page.
constexpr const char* kFloor = R"js(
  const attachment = (await window.__KAVRO_IPC__.invoke("intake_snapshot", {id: CHAT}))[0].id;
  const preview = (await window.__KAVRO_IPC__.invoke("intake_image_preview", {id: CHAT, attachment})).preview;
  const started = performance.now();
  const picture = new Image();
  await new Promise((resolve, reject) => { picture.onload = resolve; picture.onerror = reject; picture.src = preview; });
  const canvas = document.createElement("canvas");
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
  canvas.getContext("2d").drawImage(picture, 0, 0);
  const shown = SHOWN;
  canvas.style.cssText = `position: fixed; left: 0; top: 0; width: ${shown.width}px; height: ${shown.height}px`;
  document.body.append(canvas);
  await frame();
  const alone = performance.now() - started;
  canvas.remove();
  return alone;
)js";

// Must run before the program starts with this home. The directories are made first because
// ofstream doesn't create them, and the temporary stream closes at the end of its statement, so
// the file is complete on return.
void write_store(const fs::path& home) {
  using namespace kavro::vertex;
  Data data = default_data(configured_identity());
  data.consent = true;
  fs::create_directories(home / ".kavro" / "private-r8");
  std::ofstream(home / ".kavro" / "private-r8" / "gateway-r7.json", std::ios::binary) << store_to_json_text(data).value();
}

// The picture is pasted once, untimed, and every iteration reuses that chat and window: it opens
// and closes the editor, then runs the floor at the size just measured. Any failure skips the
// benchmark with its reason and returns before the counters are set.
void BM_PictureAtTheEditorsCapOpened(benchmark::State& state) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  // Declared after the display and before the program: locals are destroyed in reverse, so the
  // home and the display both outlive the process using them.
  TempDir home;
  write_store(home.path());
  AppProcess app(x.display(), home.path());
  if (!app.wait_ready(60s)) {
    state.SkipWithError("no window");
    return;
  }
  auto pasted = app.script(std::string(kHelpers) + kPaste, 180s);
  if (!pasted || !pasted->contains("ok")) {
    state.SkipWithError(pasted ? pasted->dump().c_str() : "no answer");
    return;
  }
  const std::string chat = (*pasted)["ok"]["chat"].get<std::string>();
  std::string floor_script = std::string(kHelpers) + kFloor;
  // dump() gives a quoted, escaped JavaScript string: an id of c1 goes in as "c1", quotes
  // included. Each call replaces one occurrence, so the calls must match the CHAT placeholders in
  // kFloor; one too many would make replace throw on npos.
  floor_script.replace(floor_script.find("CHAT"), 4, nlohmann::json(chat).dump());
  floor_script.replace(floor_script.find("CHAT"), 4, nlohmann::json(chat).dump());
  double editor_total = 0;
  double floor_total = 0;
  for (auto _ : state) {
    auto editor = app.script(std::string(kHelpers) + kOpen, 120s);
    if (!editor || !editor->contains("ok")) {
      state.SkipWithError((editor ? editor->dump() : std::string("no answer")).c_str());
      return;
    }
    // A fresh copy each time, because the replacement uses up SHOWN and the size may differ
    // between iterations. The whole answer object goes in; the floor reads only its width and
    // height.
    std::string shown_floor = floor_script;
    shown_floor.replace(shown_floor.find("SHOWN"), 5, (*editor)["ok"].dump());
    auto alone = app.script(shown_floor, 120s);
    if (!alone || !alone->contains("ok")) {
      state.SkipWithError((alone ? alone->dump() : std::string("no answer")).c_str());
      return;
    }
    const double editor_ms = (*editor)["ok"]["editor"].get<double>();
    // Manual time is in seconds, so 250 ms is passed as 0.25. The floor's time goes only into the
    // counters.
    state.SetIterationTime(editor_ms / 1000.0);
    editor_total += editor_ms;
    floor_total += (*alone)["ok"].get<double>();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["editor_ms"] = editor_total / runs;
  state.counters["decode_and_draw_ms"] = floor_total / runs;
  // A ratio of totals, equal to the ratio of the two means: 1,500 ms over 1,000 ms in five runs
  // gives means of 300 and 200 and a ratio of 1.5.
  state.counters["ratio"] = editor_total / floor_total;
  // Worked out from the base64 length, padding included, so it can exceed the real size by up to 2
  // bytes: 8 characters ending in == count as 6 bytes but hold 4.
  state.counters["png_bytes"] = (*pasted)["ok"]["bytes"].get<double>();
  app.send(nlohmann::json{{"id", "close"}, {"close", "main"}});
  app.wait_exit(15s);
}

// UseManualTime makes the library report the times set in the loop. The fixed count stops it from
// calling the function again with growing counts, each of which would start a new window and paste
// the picture again.
BENCHMARK(BM_PictureAtTheEditorsCapOpened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
