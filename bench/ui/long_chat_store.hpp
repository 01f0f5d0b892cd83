#pragma once
// The stores and page helpers of the window benchmarks: a store whose user accepted the cloud
// connection, one holding the long chat of the window tests (e2e/long_chat.hpp), and the page
// script's start.
#include <filesystem>
#include <string>
#include <vector>

#include "vertex/store/store_data.hpp"

namespace kavro::bench::ui {

// A store whose user accepted the cloud connection, holding `chats` (the first one selected),
// written where the program reads it.
void write_store(const std::filesystem::path& home, std::vector<vertex::Conversation> chats = {});

// A store whose selected chat is the long chat.
void write_long_chat(const std::filesystem::path& home);

// The start of a page script: `until(test, what, limit)` waits for a state, `frame()` for the next
// frame; then it waits until the interface has started.
inline constexpr const char* kWaitForPage = R"(
  await new Promise((resolve) => {
    const check = () => (document.body && document.body.dataset.ready === "true") ? resolve() : setTimeout(check, 5);
    check();
  });
  const until = (test, what = "", limit = 120000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => test() ? resolve() : (performance.now() - started > limit ? reject("timed out " + what) : setTimeout(check, 5));
    check();
  });
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
)";

// A script expression: the long chat is on screen, its latest message drawn in full, the list at
// its bottom, and no message in sight still waiting to be drawn. For fmt::format with the latest
// message's index.
inline constexpr const char* kLatestShown = R"((() => {{
  const list = document.querySelector(".messages");
  const latest = document.getElementById("message-{}");
  if (!list || !latest || latest.classList.contains("deferred")) return false;
  if (list.scrollHeight - list.scrollTop - list.clientHeight > 1) return false;
  const view = list.getBoundingClientRect();
  return ![...list.querySelectorAll(".message.deferred")].some((node) => {{
    const box = node.getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom;
  }});
}})())";

}  // namespace kavro::bench::ui
