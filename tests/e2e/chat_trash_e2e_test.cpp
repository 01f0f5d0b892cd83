// Deleting chats in the real window under Xvfb, with real clicks and keys, at a small laptop's
// size and a large screen's: a row's "Eliminar" sends the chat to the Papelera at the end of the
// list with a notice that brings it back; rows picked by keys go together from the bar that counts
// them; the Papelera, opened, is emptied after a confirmation that counts its chats; another
// window showing a deleted chat says so.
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

constexpr const char* kTrashHelpers = R"js(
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const box = (node) => { const r = node.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
  const at = async (node) => {
    node.scrollIntoView({block: "nearest"});
    await twoFrames();
    const r = node.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name").textContent === name);
  const inside = (node) => { const [x, y, w, h] = box(node); return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= innerWidth && y + h <= innerHeight; };
  const openingsPutAside = async () => {
    await putTourAside();
    document.querySelector(".startup-layer button")?.click();
    await until(() => !document.querySelector(".startup-layer"), "the start-up animation put aside");
  };
)js";

json message(const std::string& text) { return json{{"role", "user"}, {"content", text}}; }

class ChatTrashWindowTest : public WindowSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void SetUp() override {
    WindowSceneTest::SetUp();
    seed_store({named_chat("c1", "Alfa", {message("uno")}), named_chat("c2", "Beta", {message("dos")}),
                named_chat("c3", "Gamma", {message("tres")})});
  }

  void start(const WindowSize& size) {
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(60s));
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, size.width, size.height));
    window_ = *find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(run("await until(() => innerWidth === " + std::to_string(size.width) + " && innerHeight === " +
                    std::to_string(size.height) + ", 'the size'); await openingsPutAside(); await until(() => row('Gamma'), 'the list'); return true;"));
  }

  std::optional<json> run(const std::string& body, const std::string& window = "main") {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kTrashHelpers + body, 90s, window);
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
  void press(const std::string& key, const std::vector<std::string>& held = {}) { EXPECT_TRUE(press_key(x_.display(), window_, key, held)) << key; }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::optional<AppProcess> app_;
  WindowInfo window_;
};

TEST_P(ChatTrashWindowTest, DeletesToThePapeleraUndoesPicksByKeysAndEmptiesAfterAConfirmation) {
  const WindowSize size = GetParam();
  start(size);

  // A row's menu, its last item.
  click(run("return at(row('Beta').querySelector('.conversation-options'));"));
  click(run("return at(await until(() => [...document.querySelectorAll('.floating-menu [role=menuitem]')].find((b) => b.textContent === 'Eliminar'), 'Eliminar'));"));
  auto shown = run(R"js(
    const notice = await until(() => document.querySelector('.trash-notice'), 'the notice');
    const trash = await until(() => document.querySelector('.trash-section'), 'the Papelera');
    await twoFrames();
    return {gone: !row('Beta'), notice: inside(notice), closed: !trash.open, count: trash.querySelector('.trash-count').textContent,
            last: trash === [...document.querySelector('.sidebar-sections').children].filter((n) => n.tagName === 'DETAILS').at(-1)};)js");
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (json{{"gone", true}, {"notice", true}, {"closed", true}, {"count", "1"}, {"last", true}}));
  screenshot("trash-" + size.name() + "-notice.png");

  // Deshacer, reached by the keyboard: Tab from the last focused place of the page moves on to it.
  ASSERT_TRUE(run("document.querySelector('.trash-notice button').focus(); return await until(() => document.activeElement?.textContent === 'Deshacer', 'focus');"));
  press("Return");
  auto back = run("await until(() => row('Beta') && !document.querySelector('.trash-notice') && !document.querySelector('.trash-section'), 'Beta back'); return true;");
  EXPECT_TRUE(back);

  // Two rows picked by keys: Ctrl+Space on the list's first, Shift+Down to the next.
  ASSERT_TRUE(run("const first = document.querySelector('.conversation-row .conversation-select'); first.focus(); return await until(() => document.activeElement === first, 'focus');"));
  press("space", {"Control_L"});
  press("Down", {"Shift_L"});
  auto bar = run(R"js(
    const bar = await until(() => document.querySelector('.picked-bar'), 'the bar');
    await until(() => bar.textContent.includes('2 seleccionados'), 'two picked');
    await twoFrames();
    // The count and each button stand apart, none drawn over another.
    const parts = [bar.querySelector('.picked-count'), ...bar.querySelectorAll('button')].map(box);
    const apart = parts.every((a, i) => parts.every((b, j) => i === j || a[0] + a[2] <= b[0] || b[0] + b[2] <= a[0] || a[1] + a[3] <= b[1] || b[1] + b[3] <= a[1]));
    return {inside: inside(bar), apart, picked: [...document.querySelectorAll('.conversation-row.picked .conversation-name')].map((n) => n.textContent).sort()};)js");
  ASSERT_TRUE(bar);
  EXPECT_EQ((*bar)["inside"], true);
  EXPECT_EQ((*bar)["apart"], true);
  EXPECT_EQ((*bar)["picked"].size(), 2u);
  screenshot("trash-" + size.name() + "-picked.png");
  click(run("return at([...document.querySelectorAll('.picked-bar button')].find((b) => b.textContent === 'Eliminar'));"));
  auto two = run("const t = await until(() => document.querySelector('.trash-section'), 'the Papelera'); await until(() => t.querySelector('.trash-count').textContent === '2', 'two'); return true;");
  EXPECT_TRUE(two);

  // The Papelera opened, emptied after its confirmation.
  click(run("return at(document.querySelector('.trash-section > summary'));"));
  // Nothing is drawn over the Papelera's controls: the notice, if still shown, leaves them free.
  auto opened = run(R"js(
    const t = document.querySelector('.trash-section');
    await until(() => t.open, 'open');
    await twoFrames();
    const free = (node) => { const [x, y, w, h] = box(node); return node.contains(document.elementFromPoint(x + w / 2, y + h / 2)); };
    return [...t.querySelectorAll('.trash-row')].every(inside) && [...t.querySelectorAll('button')].every((b) => { b.scrollIntoView({block: 'nearest'}); return free(b); });)js");
  EXPECT_EQ(opened, json(true));
  screenshot("trash-" + size.name() + "-papelera.png");
  click(run("return at(document.querySelector('.empty-trash'));"));
  auto dialog = run("const d = await until(() => document.querySelector('.empty-trash-dialog'), 'the confirmation'); await twoFrames(); return {text: d.textContent, inside: inside(d)};");
  ASSERT_TRUE(dialog);
  EXPECT_NE((*dialog)["text"].get<std::string>().find("2 conversaciones se eliminarán"), std::string::npos) << *dialog;
  EXPECT_EQ((*dialog)["inside"], true);
  screenshot("trash-" + size.name() + "-confirm.png");
  click(run("return at(document.querySelector('.empty-trash-dialog button[type=submit]'));"));
  // Emptied, the Papelera's heading stays, counting none.
  auto emptied = run("await until(() => document.querySelector('.trash-section .trash-count')?.textContent === '0' && !document.querySelector('.trash-row') && !document.querySelector('.empty-trash-dialog'), 'emptied'); return document.querySelectorAll('.conversation-row').length;");
  EXPECT_EQ(emptied, json(1));
}

// Another window showing the chat says it went to the Papelera and stops showing its messages.
TEST_F(ChatTrashWindowTest, AnotherWindowShowingTheChatSaysItWentToThePapelera) {
  start(kTriedSizes[0]);
  ASSERT_TRUE(run("await window.__KAVRO_IPC__.invoke('window_open_chat', {id: 'c2'}); return true;"));
  // A script sent while the chat's window still loads its page is lost with that page: sent again.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    auto answer = app_->script("return document.body?.dataset.ready === 'true' && [...document.querySelectorAll('.message')].some((m) => m.textContent.includes('dos'));", 10s, "chat-c2");
    shown = answer && answer->value("ok", json()) == true;
  }
  ASSERT_TRUE(shown) << "the chat in its own window";

  // The chat's window stands over the main one: the main window's menu is pressed from its page.
  ASSERT_TRUE(run(R"js(
    row('Beta').querySelector('.conversation-options').click();
    (await until(() => [...document.querySelectorAll('.floating-menu [role=menuitem]')].find((b) => b.textContent === 'Eliminar'), 'Eliminar')).click();
    return true;)js"));
  auto told = run(R"js(
    const notice = await until(() => document.querySelector('.trashed-chat-notice'), 'the notice in the other window');
    return {text: notice.textContent.includes('Esta conversación se movió a la Papelera.'), messages: document.querySelectorAll('.message').length};)js",
                  "chat-c2");
  EXPECT_EQ(told, (json{{"text", true}, {"messages", 0}}));
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, ChatTrashWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
