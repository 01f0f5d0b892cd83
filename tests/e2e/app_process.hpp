#pragma once
// The real end-to-end build (build/kavro-e2e) as a child process: its driver lines on standard
// input and output, its exit code, with time limits and a byte cap.
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {

class AppProcess {
 public:
  AppProcess(const std::string& display, const std::filesystem::path& home, std::vector<std::string> arguments = {},
             std::map<std::string, std::string> environment = {});
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // The next output line, or none when the time runs out or the output ends.
  std::optional<nlohmann::json> next_line(std::chrono::milliseconds limit);
  // Waits for {"ready": true}.
  bool wait_ready(std::chrono::milliseconds limit);
  // Runs a script in the page of `window` (a window or a browser-panel view) and waits for its
  // answer line ({"ok": …} or {"error": …}). Once a script's wait for a state has failed (its
  // `until` timed out, or its layout never settled), every later script answers at once with an
  // error naming that failure: a test stops at its first failed wait instead of waiting out each
  // later step.
  std::optional<nlohmann::json> script(const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(15),
                                       const std::string& window = "main");
  void send(const nlohmann::json& request);
  // The exit code once the process has ended, or none after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Closes the main window as the person does, with its close button (the window manager's
  // request), and waits for the process to end: its exit code, or none after `limit`.
  std::optional<int> close_main_window(std::chrono::milliseconds limit);
  bool running();
  // The program's process, which leads the process group of its web processes.
  pid_t pid() const { return pid_; }

 private:
  std::string display_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
  int next_id_ = 0;
  std::optional<std::string> failed_wait_;
};

// The start of a page script: `until(test, what, describe)` waits for a state (the value of `test`
// once it is truthy) and fails after a minute with `what` and what `describe` gives (the page's
// text by default); then it waits until the interface has started (the body's `data-ready`).
inline constexpr const char* kWaitForPage = R"(
  const until = (test, what = "", describe = () => document.body.innerText.slice(0, 900)) => new Promise((resolve, reject) => {
    const started = Date.now();
    const check = () => { const value = test(); if (value) resolve(value);
      else if (Date.now() - started > 60000) reject("timed out " + what + ": " + describe());
      else setTimeout(check, 20); };
    check();
  });
  await until(() => document.body && document.body.dataset.ready === "true", "page");
)";

// After kWaitForPage: `putTourAside()` waits for the first start's guided tour and puts it aside
// as a person does (the welcome behind it goes with it), then lets the window draw without them.
inline constexpr const char* kPutTourAside = R"(
  const putTourAside = async () => {
    const skip = (scope) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === "Omitir");
    await until(() => document.querySelector(".tour-card"), "the tour");
    skip(document.querySelector(".tour-card")).click();
    await until(() => !document.querySelector(".tour-card") && !skip(document), "the tour put aside");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  };
)";

// After kWaitForPage: `frames(n)` waits for n frames; `settledOn(selectors)` waits until the
// window's size and the boxes of the elements `selectors` name stay the same for ten frames (a
// change of layout has played out), and fails after a minute with the last shape seen.
inline constexpr const char* kLayoutSettling = R"(
  const frames = (count) => new Promise((resolve) => {
    const step = (left) => left <= 0 ? resolve() : requestAnimationFrame(() => step(left - 1));
    step(count);
  });
  const layoutShape = (selectors) => JSON.stringify([innerWidth, innerHeight,
    ...selectors.map((selector) => {
      const node = document.querySelector(selector);
      if (!node) return null;
      const box = node.getBoundingClientRect();
      return [box.left, box.top, box.width, box.height, node.scrollTop, node.scrollHeight];
    })]);
  const settledOn = async (selectors) => {
    const started = Date.now();
    let last = "";
    for (let same = 0; same < 10;) {
      await frames(1);
      const now = layoutShape(selectors);
      same = now === last ? same + 1 : 0;
      last = now;
      if (Date.now() - started > 60000) throw "the layout never settled: " + now;
    }
  };
)";

std::filesystem::path e2e_binary();
std::filesystem::path artifact_folder();

}  // namespace kavro::testing
