// A chat open in the main window and in a window of its own: what one window changes in the
// store (a message sent and answered, a new name) shows in the other without a press.
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's helpers after kWaitForPage: what the window shows of the chat "c1" (its messages'
// texts and its name in the chat list), a wait of at most `seconds` for a state of it, and a
// message sent from the composer as a person sends it.
constexpr const char* kShown = R"js(
  const shown = () => ({
    messages: [...document.querySelectorAll(".messages article.message .message-body")].map((node) => node.textContent.trim()),
    names: [...document.querySelectorAll(".conversation-row .conversation-name")].map((node) => node.textContent),
  });
  const within = (seconds, test, what) => new Promise((resolve, reject) => {
    const started = Date.now();
    const check = () => {
      const now = shown();
      if (test(now)) resolve(now);
      else if (Date.now() - started > seconds * 1000) reject(what + " not shown after " + seconds + " s: " + JSON.stringify(now));
      else setTimeout(check, 20);
    };
    check();
  });
  const send = async (text) => {
    const box = await until(() => document.querySelector(".composer textarea:not([disabled])"), "the composer");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
)js";

class TwoWindowsTest : public WindowSceneTest {
 protected:
  void SetUp() override {
    WindowSceneTest::SetUp();
    seed_store({question_and_answer("c1", "Plan de viaje", "¿Qué visito en Lima?", "El centro histórico."),
                question_and_answer("c2", "Receta", "¿Cuánta harina?", "Medio kilo.")});
  }

  // A page script after the helpers in `window`; its answer, or none with a failure.
  std::optional<json> run(const std::string& body, const std::string& window = "main") {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kShown + body, 90s, window);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << window << ": " << (answer ? answer->dump() : "no answer");
      return std::nullopt;
    }
    return (*answer)["ok"];
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::optional<AppProcess> app_;
};

// The longest wait for a change to show in the other window. It shows within a second or two; the
// wait is long only so that a busy machine does not fail the test, since before the windows followed
// the store it never showed at all.
constexpr int kShowsWithin = 60;

TEST_F(TwoWindowsTest, WhatOneWindowChangesShowsInTheOther) {
  app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app_->wait_ready(60s));
  ASSERT_TRUE(run(R"js(
    await putTourAside();
    await within(60, (now) => now.messages.length === 2 && now.names.includes("Plan de viaje"), "the chat");
    await window.__KAVRO_IPC__.invoke("window_open_chat", {id: "c1"});
    return true;
  )js"));
  // The chat's own window shows the chat; a message sent there is answered there.
  ASSERT_TRUE(chat_window_started(*app_, "chat-c1", "c1"));
  ASSERT_TRUE(run(R"js(
    await within(60, (now) => now.messages.length === 2, "the chat in its window");
    await send("¿Y en Cusco?");
    await within(60, (now) => now.messages.length === 4 && !document.querySelector(".composer-stop"), "the answer in its window");
    return true;
  )js", "chat-c1"));
  auto main = run(fmt::format(R"js(
    const now = await within({}, (now) => now.messages.length === 4, "the message sent in the other window");
    return now.messages[2];
  )js", kShowsWithin));
  if (main) {
    EXPECT_EQ(*main, "¿Y en Cusco?");
  }

  // A new name given in the chat's window shows in the main window's chat list.
  ASSERT_TRUE(run(R"js(
    await window.__KAVRO_IPC__.invoke("vertex_manage", {action: "rename", id: "c1", value: "Viaje a Perú"});
    return true;
  )js", "chat-c1"));
  EXPECT_TRUE(run(fmt::format("await within({}, (now) => now.names.includes('Viaje a Perú'), 'the new name'); return true;", kShowsWithin)));

  // And the other way: a message sent in the main window shows in the chat's window.
  ASSERT_TRUE(run(R"js(
    await send("¿Cuántos días?");
    await within(60, (now) => now.messages.length === 6 && !document.querySelector(".composer-stop"), "the answer in the main window");
    return true;
  )js"));
  auto other = run(fmt::format(R"js(
    const now = await within({}, (now) => now.messages.length === 6 && now.names.includes("Viaje a Perú"), "the message sent in the main window");
    return now.messages[4];
  )js", kShowsWithin), "chat-c1");
  if (other) {
    EXPECT_EQ(*other, "¿Cuántos días?");
  }

  // The main window on its own, as it shows the chat both windows changed.
  app_->send(json{{"id", "close"}, {"close", "chat-c1"}});
  auto gone = app_->script("return true;", 10s, "chat-c1");
  EXPECT_TRUE(gone && gone->contains("error")) << (gone ? gone->dump() : "no answer");
  ASSERT_TRUE(run("document.querySelector('.startup-layer button')?.click();"
                  "await until(() => !document.querySelector('.startup-layer'), 'the main window'); return true;"));
  screenshot("two-windows-main.png");
}

}  // namespace
}  // namespace kavro::testing
