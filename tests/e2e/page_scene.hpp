#pragma once
// A window test driven through its page: the program started on the scene's home against a fake
// cloud, and page scripts that open with the shared waits (kWaitForPage, kPutTourAside,
// kLayoutSettling) and the test's own helpers, with real keys sent to the window.
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"
#include "support/named_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::testing {

class PageSceneTest : public WindowSceneTest {
 protected:
  // `helpers` is the test's page code, run after the shared waits before each script's body.
  explicit PageSceneTest(std::string helpers, std::string screen = "1600x1000x24")
      : WindowSceneTest(std::move(screen)), helpers_(std::move(helpers)) {}

  // Starts the program on the home as seeded and waits for its window.
  void start_app() {
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{},
                 environment(nlohmann::json::object(), fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(std::chrono::seconds(60)));
  }

  // Gives the window `width` × `height` and waits for the page to have that size, then for
  // `settle` (a page statement).
  void resize(int width, int height, const std::string& settle = "await frames(2);") {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    window_ = *find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(run(fmt::format("await until(() => innerWidth === {} && innerHeight === {}, 'the size'); {} return true;",
                                width, height, settle)));
  }
  void resize(const WindowSize& size) { resize(size.width, size.height); }

  // A page script after the helpers; its answer, or none with a failure.
  std::optional<nlohmann::json> run(const std::string& body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kLayoutSettling + helpers_ + body, limit);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << (answer ? answer->dump() : "no answer");
      return std::nullopt;
    }
    return (*answer)["ok"];
  }
  // The page's answer to `body`, which waits for a state: null when it failed.
  nlohmann::json state(const std::string& body) { return run(body, std::chrono::seconds(90)).value_or(nlohmann::json()); }

  void press(const std::string& key, const std::vector<std::string>& held = {}) {
    EXPECT_TRUE(press_key(x_.display(), window_, key, held)) << key;
  }

  // The person's way in: the tour put aside, the focus in the composer of the shown chat.
  void start_in_the_composer() {
    ASSERT_TRUE(run("await putTourAside(); document.querySelector('.startup-layer button')?.click();"
                    "await until(() => !document.querySelector('.startup-layer'), 'the start-up animation put aside');"
                    "const box = await until(() => document.querySelector('.composer textarea:not([disabled])'), 'the composer');"
                    "box.focus(); return true;"));
  }

  // Writes the home's store: `count` chats of one short message ("Pregunta n"), named "Chat 0000"
  // (the oldest) to "Chat {count - 1}" (the newest, shown).
  void seed_numbered_chats(int count) {
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.consent = true;
    for (int n = 0; n < count; ++n) {
      const std::string id = fmt::format("c{:04}", n);
      store.conversations.push_back(
          named_chat(id, fmt::format("Chat {:04}", n), {nlohmann::json{{"role", "user"}, {"content", fmt::format("Pregunta {}", n)}}}));
      store.chat_metadata[id] = nlohmann::json{{"updated", 10000 + n}};
    }
    store.selected = fmt::format("c{:04}", count - 1);
    write_store(store);
  }

  // The interface's language chosen as a person chooses it: the settings' language list, `steps`
  // places down with the keys until the page is in `locale`, then Escape closes the settings.
  void choose_language(int steps, const std::string& locale) {
    ASSERT_TRUE(run(R"js(
      document.querySelector('.rail-button[data-tour="settings"]').click();
      const list = await until(() => document.querySelector(".settings-dialog select"), "the language list");
      list.focus();
      return await until(() => document.activeElement === list, "the list focused") && true;)js"));
    for (int i = 0; i < steps; ++i) press("Down");
    ASSERT_TRUE(run("return await until(() => document.documentElement.lang === '" + locale + "', 'the language " + locale + "') && true;"));
    press("Escape");
    ASSERT_TRUE(run("return await until(() => !document.querySelector('.settings-dialog'), 'the settings closed') && true;"));
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::optional<AppProcess> app_;
  WindowInfo window_;

 private:
  std::string helpers_;
};

}  // namespace kavro::testing
