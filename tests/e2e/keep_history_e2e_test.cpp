// Turning off the saved history in the real window under Xvfb, with real clicks and keys, at a small
// laptop's size and a large screen's: the check box asks first, counting the chats that would be
// erased from this computer; Escape leaves the store file as it was; only the dialog's own button
// writes the store without them, and the chats stay in the list until the program closes.
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"
#include "support/named_chat.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kKeepHelpers = R"js(
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const at = async (node) => {
    node.scrollIntoView({block: "nearest"});
    await twoFrames();
    const r = node.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  const inside = (node) => { const r = node.getBoundingClientRect(); return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; };
  const keepBox = () => document.querySelector(".connection-retain input");
  const rows = () => [...document.querySelectorAll(".conversation-row .conversation-name")].map((n) => n.textContent).sort();
)js";

json user_message(const std::string& text) { return json{{"role", "user"}, {"content", text}}; }

class KeepHistoryWindowTest : public WindowSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  std::filesystem::path store_file() const { return home_.path() / ".kavro/private-r8/gateway-r7.json"; }

  // Three chats, the connection not accepted yet: the cloud card (with the check box) is shown.
  void SetUp() override {
    WindowSceneTest::SetUp();
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.conversations = {named_chat("c1", "Alfa", {user_message("uno")}), named_chat("c2", "Beta", {user_message("dos")}),
                           named_chat("c3", "Gamma", {user_message("tres")})};
    store.selected = "c1";
    std::filesystem::create_directories(store_file().parent_path());
    write_file(store_file(), vertex::store_to_json_text(store).value());
  }

  void start(const WindowSize& size) {
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(60s));
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, size.width, size.height));
    window_ = *find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(run("await until(() => innerWidth === " + std::to_string(size.width) + " && innerHeight === " +
                    std::to_string(size.height) + ", 'the size'); await putTourAside();"
                    "document.querySelector('.startup-layer button')?.click();"
                    "await until(() => !document.querySelector('.startup-layer') && keepBox() && rows().length === 3, 'the card and the list');"
                    "return true;"));
  }

  std::optional<json> run(const std::string& body) {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kKeepHelpers + body, 90s);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << (answer ? answer->dump() : "no answer");
      return std::nullopt;
    }
    return (*answer)["ok"];
  }
  void click(const std::optional<json>& at) {
    ASSERT_TRUE(at);
    EXPECT_TRUE(click_at(x_.display(), window_.x + (*at)[0].get<int>(), window_.y + (*at)[1].get<int>())) << at->dump();
  }
  void press(const std::string& key) { EXPECT_TRUE(press_key(x_.display(), window_, key, {})) << key; }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::optional<AppProcess> app_;
  WindowInfo window_;
};

TEST_P(KeepHistoryWindowTest, TurningItOffAsksFirstAndOnlyTheConfirmationErasesTheChatsFromDisk) {
  const WindowSize size = GetParam();
  start(size);
  const std::string before = read_file(store_file());

  click(run("return at(keepBox());"));
  auto asked = run(R"js(
    const dialog = await until(() => document.querySelector(".keep-history-dialog"), "the question");
    await twoFrames();
    return {text: dialog.querySelector("p").textContent, inside: inside(dialog), focus: document.activeElement.textContent,
            ticked: keepBox().checked};)js");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["text"], "3 chats guardados se borrarán de este equipo: los verás hasta que cierres KAVRO y después no volverán. "
                              "Expórtalos antes si quieres conservarlos.");
  EXPECT_EQ((*asked)["inside"], true);
  EXPECT_EQ((*asked)["focus"], "Cancelar");
  EXPECT_EQ((*asked)["ticked"], true);
  screenshot("keep-history-" + size.name() + "-asked.png");

  // Escape: nothing changed, on the screen or on the disk.
  press("Escape");
  EXPECT_EQ(run("await until(() => !document.querySelector('.keep-history-dialog'), 'the question closed'); await twoFrames();"
                "return {ticked: keepBox().checked, focus: document.activeElement === keepBox()};"),
            (json{{"ticked", true}, {"focus", true}}));
  EXPECT_EQ(read_file(store_file()), before);

  // Asked again and confirmed with the dialog's own button.
  click(run("return at(keepBox());"));
  click(run("return at(await until(() => document.querySelector('.keep-history-dialog button[type=submit]'), 'the confirmation'));"));
  EXPECT_EQ(run("await until(() => !document.querySelector('.keep-history-dialog') && !keepBox().checked, 'the history off');"
                "return rows();"),
            (json{"Alfa", "Beta", "Gamma"}));
  const std::string after = read_file(store_file());
  const auto stored = vertex::store_from_json_text(after);
  ASSERT_TRUE(stored) << after;
  EXPECT_FALSE(stored->retain);
  EXPECT_TRUE(stored->conversations.empty());
  screenshot("keep-history-" + size.name() + "-off.png");
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, KeepHistoryWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
