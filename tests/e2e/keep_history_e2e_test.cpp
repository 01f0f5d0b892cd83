// Turning off the saved history in the real window under Xvfb, with real clicks and keys, at a small
// laptop's size and a large screen's: the check box asks first, counting the chats that would be
// erased from this computer; Escape leaves the store file as it was; only the dialog's own button
// writes the store without them, and the chats stay in the list until the program closes.
#include "e2e/page_scene.hpp"
#include "support/named_chat.hpp"
#include "support/stored_store.hpp"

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

json person_said(const std::string& text) { return json{{"role", "user"}, {"content", text}}; }

// A size of the window and the interface's language, with the question's words in it.
struct KeepCase {
  WindowSize size;
  int steps;  // places down the settings' language list; 0 keeps Spanish
  const char* locale;
  const char* asked;
  const char* cancel;
};

class KeepHistoryWindowTest : public PageSceneTest, public ::testing::WithParamInterface<KeepCase> {
 protected:
  KeepHistoryWindowTest() : PageSceneTest(kKeepHelpers) {}

  std::filesystem::path store_file() const { return home_.path() / ".kavro/private-r8/gateway-r7.json"; }

  // Three chats, the connection not accepted yet: the cloud card (with the check box) is shown.
  void SetUp() override {
    PageSceneTest::SetUp();
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.conversations = {named_chat("c1", "Alfa", {person_said("uno")}), named_chat("c2", "Beta", {person_said("dos")}),
                           named_chat("c3", "Gamma", {person_said("tres")})};
    store.selected = "c1";
    std::filesystem::create_directories(store_file().parent_path());
    write_file(store_file(), vertex::store_to_json_text(store).value());
  }

  void start(const WindowSize& size) {
    start_app();
    resize(size.width, size.height,
           "await putTourAside(); document.querySelector('.startup-layer button')?.click();"
           "await until(() => !document.querySelector('.startup-layer') && keepBox() && rows().length === 3, 'the card and the list');");
  }
  void click(const std::optional<json>& at) {
    ASSERT_TRUE(at);
    EXPECT_TRUE(click_at(x_.display(), window_.x + (*at)[0].get<int>(), window_.y + (*at)[1].get<int>())) << at->dump();
  }
};

TEST_P(KeepHistoryWindowTest, TurningItOffAsksFirstAndOnlyTheConfirmationErasesTheChatsFromDisk) {
  const KeepCase& words = GetParam();
  const WindowSize size = words.size;
  start(size);
  if (words.steps > 0) choose_language(words.steps, words.locale);
  const std::string before = kavro::testing::read_store_file(store_file());

  click(run("return at(keepBox());"));
  auto asked = run(R"js(
    const dialog = await until(() => document.querySelector(".keep-history-dialog"), "the question");
    await twoFrames();
    return {text: dialog.querySelector("p").textContent, inside: inside(dialog), focus: document.activeElement.textContent,
            ticked: keepBox().checked};)js");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["text"], words.asked);
  EXPECT_EQ((*asked)["inside"], true);
  EXPECT_EQ((*asked)["focus"], words.cancel);
  EXPECT_EQ((*asked)["ticked"], true);
  screenshot("keep-history-" + std::string(words.locale) + "-" + size.name() + "-asked.png");

  // Escape: nothing changed, on the screen or on the disk.
  press("Escape");
  EXPECT_EQ(run("await until(() => !document.querySelector('.keep-history-dialog'), 'the question closed'); await twoFrames();"
                "return {ticked: keepBox().checked, focus: document.activeElement === keepBox()};"),
            (json{{"ticked", true}, {"focus", true}}));
  EXPECT_EQ(kavro::testing::read_store_file(store_file()), before);

  // Asked again and confirmed with the dialog's own button.
  click(run("return at(keepBox());"));
  click(run("return at(await until(() => document.querySelector('.keep-history-dialog button[type=submit]'), 'the confirmation'));"));
  EXPECT_EQ(run("await until(() => !document.querySelector('.keep-history-dialog') && !keepBox().checked, 'the history off');"
                "return rows();"),
            (json{"Alfa", "Beta", "Gamma"}));
  const std::string after = kavro::testing::read_store_file(store_file());
  const auto stored = vertex::store_from_json_text(after);
  ASSERT_TRUE(stored) << after;
  EXPECT_FALSE(stored->retain);
  EXPECT_TRUE(stored->conversations.empty());
  screenshot("keep-history-" + std::string(words.locale) + "-" + size.name() + "-off.png");
}

constexpr const char* kAskedEs =
    "3 chats guardados se borrarán de este equipo: los verás hasta que cierres KAVRO y después no volverán. "
    "Expórtalos antes si quieres conservarlos.";

INSTANTIATE_TEST_SUITE_P(
    TriedSizes, KeepHistoryWindowTest,
    ::testing::Values(KeepCase{kTriedSizes[0], 0, "es", kAskedEs, "Cancelar"}, KeepCase{kTriedSizes[1], 0, "es", kAskedEs, "Cancelar"},
                      KeepCase{kTriedSizes[0], 1, "en",
                               "3 saved chats will be erased from this computer: you will see them until you close KAVRO, and then "
                               "they will not come back. Export them first if you want to keep them.",
                               "Cancel"},
                      KeepCase{kTriedSizes[1], 2, "pt-BR",
                               "3 chats salvos serão apagados deste computador: você os verá até fechar o KAVRO e depois eles não "
                               "voltarão. Exporte-os antes se quiser mantê-los.",
                               "Cancelar"}),
    [](const ::testing::TestParamInfo<KeepCase>& info) {
      return info.param.size.name() + "_" + (info.param.locale == std::string("pt-BR") ? "pt" : info.param.locale);
    });

}  // namespace
}  // namespace kavro::testing
