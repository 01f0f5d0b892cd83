#pragma once
// A window test's scene: an Xvfb server, a home whose user signed in and accepted the cloud
// connection, its conversations seeded into the store as the program leaves them.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavro::testing {

// The window sizes a person's view is tried at: a small laptop's and a large screen's.
struct WindowSize {
  int width;
  int height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
inline constexpr WindowSize kTriedSizes[] = {{1024, 700}, {1600, 1000}};

// A conversation of one question and its answer.
inline records::Conversation question_and_answer(std::string id, std::string name, const std::string& question, const std::string& answer) {
  records::Conversation chat;
  chat.id = std::move(id);
  chat.name = std::move(name);
  chat.messages.emplace_back(nlohmann::json{{"role", "user"}, {"content", question}});
  chat.messages.emplace_back(nlohmann::json{{"role", "assistant"}, {"content", answer}});
  return chat;
}

// Waits until the window `window` of `app` has started its page on chat `chat`: a script sent while
// a window still loads its page is lost with the page it began in.
inline bool chat_window_started(AppProcess& app, const std::string& window, const std::string& chat) {
  using namespace std::chrono_literals;
  const std::string ready = "return document.body?.dataset.ready === 'true' && window.__KAVRO_CHAT__ === " + nlohmann::json(chat).dump() + ";";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = app.script(ready, 10s, window);
    if (answer && answer->value("ok", nlohmann::json()) == true) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class WindowSceneTest : public ::testing::Test {
 protected:
  // `screen` is the Xvfb screen (width x height x depth): larger than the largest window a test sets.
  explicit WindowSceneTest(std::string screen = "1600x1000x24") : x_(std::move(screen)) {}

  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    write_file(home_.path() / "adc.json", R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  }

  // The store holds `conversations`, the first one selected.
  void seed_store(std::vector<records::Conversation> conversations) {
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.consent = true;
    if (!conversations.empty()) store.selected = conversations.front().id;
    store.conversations = std::move(conversations);
    write_store(store);
  }
  // The home's store file holds `store`, as the start reads it.
  void write_store(const vertex::Data& store) {
    std::filesystem::create_directories(home_.path() / ".kavro/private-r8");
    write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  }

  std::map<std::string, std::string> environment(const nlohmann::json& seams, const std::map<std::string, std::string>& hosts) {
    nlohmann::json all = seams;
    all["hosts"] = hosts;
    return {{"KAVRO_TEST_SEAMS", all.dump()}, {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}};
  }

  // The program started on an empty store against `hosts`, every native confirmation answered
  // yes; null when its window did not get ready.
  std::unique_ptr<AppProcess> start_on_empty_store(const std::map<std::string, std::string>& hosts) {
    seed_store({});
    auto app = std::make_unique<AppProcess>(x_.display(), home_.path(), std::vector<std::string>{},
                                            environment(nlohmann::json{{"dialogs", {"yes"}}}, hosts));
    if (!app->wait_ready(std::chrono::seconds(60))) return nullptr;
    return app;
  }

  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  XvfbServer x_;
  TempDir home_;
};

}  // namespace kavro::testing
