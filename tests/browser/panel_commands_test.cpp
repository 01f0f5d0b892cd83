// The panel's commands over a shell that records what it is asked: tabs opened, reused, limited
// to twelve, owned by one conversation, moved, hidden, navigated and closed.
#include "browser/browser_state.hpp"
#include "browser/panel_commands.hpp"
#include "browser/fake_panel_shell.hpp"
#include "records/record_table.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace kavro::browser {
namespace {

using nlohmann::json;

// The tab records live in state_ and the web views in shell_. Tests remove a view from the shell
// alone to make the two disagree, as happens when a window closes.
class PanelCommandsTest : public ::testing::Test {
 protected:
  // Only the path is set; nothing is created there, so opening the first tab has to make the
  // folders itself.
  void SetUp() override { shell_.local = folder_.path() / "com.tarnosk.kavro.desktop.r41"; }

  // The reply as the interface reads it.
  std::expected<json, std::string> open(std::string tab, std::string chat, std::string address,
                                        Bounds area = {400, 60, 800, 600}, std::string window = "main") {
    // Bounds are left, top, width and height. The default area ends at 1200 by 660, well inside
    // the main window.
    auto opened = browser_open(state_, shell_, OpenRequest{tab, chat, address, area, window});
    if (!opened) return std::unexpected(opened.error());
    return records::to_json_value(*opened);
  }
  // Both overloads turn success into "ok", so tables can list successes and refusals in one
  // column.
  std::string error_of(const std::expected<void, std::string>& done) { return done ? "ok" : done.error(); }
  std::string error_of(const std::expected<json, std::string>& done) { return done ? "ok" : done.error(); }

  testing::TempDir folder_;
  BrowserState state_;
  FakePanelShell shell_;
};

// The reply repeats the typed text, blanks included, while the view receives the resolved address.
// The keys appear in alphabetical order because nlohmann's json sorts them.
TEST_F(PanelCommandsTest, ANewTabAnswersFiveKeysAndAReusedOneThree) {
  auto created = open("t1", "c1", "  example.org/a ");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->dump(),
            R"({"downloads":"DENIED","id":"t1","permissions":"NO_KAVRO_IPC","profile":"SEPARATE_FROM_MAIN_AND_SYSTEM_BROWSERS","url":"  example.org/a "})");
  const auto& view = shell_.views.at("browser-r8-t1");
  EXPECT_EQ(view.address, "https://example.org/a");
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.window, "main");
  const auto profile = shell_.local / "private-r8" / "browser-r8";
  EXPECT_EQ(view.profile, profile);
  struct stat info {};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  // Masking keeps just the permission bits: the profile folder is open to its owner and nobody
  // else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another tab hides the first; reopening the first hides the second and shows it moved.
  ASSERT_TRUE(open("t2", "c2", "example.net"));
  EXPECT_FALSE(shell_.views.at("browser-r8-t1").visible);
  // 80 by 50 is the smallest area accepted; the refusal table below has 79 and 49.
  auto reused = open("t1", "c1", "gatos", {0, 0, 80, 50});
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(reused->dump(), R"({"id":"t1","permissions":"NO_KAVRO_IPC","url":"gatos"})");
  EXPECT_EQ(shell_.views.at("browser-r8-t1").address, "https://www.google.com/search?q=gatos");
  EXPECT_EQ(shell_.views.at("browser-r8-t1").area.width, 80);
  EXPECT_TRUE(shell_.views.at("browser-r8-t1").visible);
  EXPECT_FALSE(shell_.views.at("browser-r8-t2").visible);
  // The web views are the shell's work, on its thread.
  EXPECT_EQ(shell_.shell_runs, 3);
}

TEST_F(PanelCommandsTest, RefusalsOpenNothing) {
  struct Case {
    std::string tab, chat, address;
    Bounds area;
    std::string window, expected;
  };
  // Exactly the size of the fake's main window, so the area is not what gets a row refused.
  const Bounds fits{0, 0, 1280, 800};
  // Each row spoils one argument and leaves the others valid. In the fractional row, 482.5 + 800 =
  // 1282.5 passes the right edge of 1280 by more than the 2 pixels allowed. "chat-gone" is a
  // window without metrics.
  const std::vector<Case> cases{
      {"t1", "c 1", "example.org", fits, "main", "Conversación inválida"},
      {"t1", std::string(101, 'c'), "example.org", fits, "main", "Conversación inválida"},
      {"t1", "c1", "   ", fits, "main", "Escribe una dirección o una búsqueda"},
      {"t1", "c1", "javascript:alert(1)", fits, "main", "El navegador admite direcciones HTTPS sin credenciales"},
      {"t1", "c1", "https://localhost/", fits, "main", "Dirección local no permitida en el navegador"},
      {"t1", "c1", "example.org", fits, "chat-gone", "Escala no disponible"},
      {"t1", "c1", "example.org", {0, 0, 79, 600}, "main", "Área del navegador fuera de la ventana"},
      {"t1", "c1", "example.org", {0, 0, 800, 49}, "main", "Área del navegador fuera de la ventana"},
      {"t1", "c1", "example.org", {-1, 0, 800, 600}, "main", "Área del navegador fuera de la ventana"},
      {"t1", "c1", "example.org", {482.5, 0, 800, 600}, "main", "Área del navegador fuera de la ventana"},
      {"t1", "c1", "example.org", {0, 0, 800, std::numeric_limits<double>::infinity()}, "main",
       "Área del navegador fuera de la ventana"},
      {"t/1", "c1", "example.org", fits, "main", "Pestaña inválida"},
      {"..", "c1", "example.org", fits, "main", "Pestaña inválida"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(open(c.tab, c.chat, c.address, c.area, c.window)), c.expected) << c.tab << " " << c.address;
  }
  EXPECT_TRUE(shell_.views.empty());
  // Exactly 2 logical pixels past the right edge is still inside; so is a scaled window's area.
  EXPECT_TRUE(open("t1", "c1", "example.org", {482, 0, 800, 600}));
  // Metrics are in physical pixels: 2240 / 2 = 1120 and 1560 / 2 = 780 logical ones. With the 2
  // pixels of tolerance, 1122 by 782 still fits and 1123 does not.
  shell_.windows["chat-x"] = {2.0, std::make_pair(2240.0, 1560.0)};
  EXPECT_TRUE(open("t2", "c1", "example.org", {0, 0, 1122, 782}, "chat-x"));
  EXPECT_EQ(error_of(open("t3", "c1", "example.org", {0, 0, 1123, 782}, "chat-x")), "Área del navegador fuera de la ventana");
}

TEST_F(PanelCommandsTest, TwelveTabsAtMostAndAGoneViewNoLongerCounts) {
  // The tabs are spread over c0, c1 and c2 by i % 3, so no conversation has more than four: the
  // limit counts all of them together.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(open("t" + std::to_string(i), "c" + std::to_string(i % 3), "example.org"));
  EXPECT_EQ(error_of(open("t12", "c0", "example.org")), "Cierra una pestaña: máximo doce páginas abiertas");
  EXPECT_TRUE(open("t4", "c1", "example.net"));  // one of the twelve, by its own conversation
  // Tab t4 belongs to c1, since 4 % 3 = 1. Knowing its id does not let c0 take it over.
  EXPECT_EQ(error_of(open("t4", "c0", "example.net")), "Pestaña de otra conversación");
  // A tab's window closed: its web view is gone, and a new tab fits again.
  shell_.views.erase("browser-r8-t7");
  // The record of t7 was still in state_ when its view went away, so opening has to discount such
  // records before checking the limit. After this the count is twelve again.
  EXPECT_TRUE(open("t12", "c0", "example.org"));
  EXPECT_EQ(error_of(open("t13", "c0", "example.org")), "Cierra una pestaña: máximo doce páginas abiertas");
}

TEST_F(PanelCommandsTest, ShellFailuresAnswerTheirTexts) {
  ASSERT_TRUE(open("t1", "c1", "example.org"));
  // The steps that reusing a tab goes through, each broken alone.
  const std::vector<std::pair<std::string, std::string>> reused{
      {"navigate", "No se pudo navegar"}, {"place", "Área inválida"}, {"show", "Vista no disponible"}};
  for (const auto& [failing, text] : reused) {
    shell_.failing = {failing};
    EXPECT_EQ(error_of(open("t1", "c1", "example.org")), text);
  }
  shell_.failing = {"open"};
  EXPECT_EQ(error_of(open("t2", "c1", "example.org")), "No se pudo abrir el navegador: web view refused");
  shell_.failing = {};
  // A failed open must leave no record, or the id would stay taken and count towards the twelve.
  EXPECT_FALSE(state_.tabs.lock()->contains("browser-r8-t2"));
  shell_.local.clear();
  EXPECT_EQ(error_of(open("t2", "c1", "example.org")), "Perfil no disponible");
  // A regular file stands where the data folder should be, so no folder can be created below it.
  shell_.local = folder_.path() / "file";
  testing::write_file(shell_.local, "x");
  EXPECT_EQ(error_of(open("t2", "c1", "example.org")), "No se pudo preparar perfil privado");
  EXPECT_FALSE(shell_.views.at("browser-r8-t1").visible);  // every tab was hidden first

  // Comes last because the tab state stays unusable from here on: all three commands now refuse,
  // even for a tab that exists.
  testing::poison(state_.tabs);
  EXPECT_EQ(error_of(open("t1", "c1", "example.org")), "Navegador ocupado");
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "back")), "Navegador ocupado");
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t1", "c1", false, std::nullopt)), "Navegador ocupado");
}

TEST_F(PanelCommandsTest, ActionsActOnlyOnTheConversationsOwnOpenTab) {
  ASSERT_TRUE(open("t1", "c1", "example.org"));
  ASSERT_TRUE(open("t2", "c2", "example.org"));
  struct Case {
    std::string tab, chat, action, expected;
  };
  // Action names are case-sensitive. A tab of another conversation and one that does not exist get
  // the same answer, so the caller cannot learn which ids others use.
  const std::vector<Case> cases{
      {"t1", "c1", "back", "ok"},
      {"t1", "c1", "forward", "ok"},
      {"t1", "c1", "reload", "ok"},
      {"t1", "c1", "Back", "Acción de navegador no permitida"},
      {"t1", "c1", "print", "Acción de navegador no permitida"},
      {"t2", "c1", "back", "Pestaña ajena a la conversación"},
      {"t9", "c1", "back", "Pestaña ajena a la conversación"},
      {"t 1", "c1", "back", "Pestaña inválida"},
      {"t2", "c1", "close", "Pestaña ajena a la conversación"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(browser_action(state_, shell_, c.tab, c.chat, c.action)), c.expected) << c.tab << " " << c.action;
  }
  // Just the three accepted actions reached the shell; the refused rows stopped before it.
  EXPECT_EQ(shell_.actions, (std::vector<std::string>{"back browser-r8-t1", "forward browser-r8-t1", "reload browser-r8-t1"}));
  shell_.failing = {"action"};
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "back")), "No se pudo volver");
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "forward")), "No se pudo avanzar");
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "reload")), "No se pudo actualizar");
  // A failed close keeps the tab: once the failure is switched off, the same conversation can
  // close it.
  shell_.failing = {"close"};
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "close")), "No se pudo cerrar");
  shell_.failing = {};

  // "close" closes the view and frees the id; a second "close" finds no tab.
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "close")), "ok");
  EXPECT_FALSE(shell_.views.contains("browser-r8-t1"));
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t1", "c1", "close")), "Pestaña ajena a la conversación");
  // The id no longer has an owner, so a different conversation may now use it.
  EXPECT_TRUE(open("t1", "c2", "example.org"));

  // A tab whose view is gone: every action but "close" answers "Pestaña cerrada"; "close" drops it.
  shell_.views.erase("browser-r8-t2");
  // The record outlives the view, which is why ownership still passes and the answer is not the
  // one for a foreign tab.
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t2", "c2", "reload")), "Pestaña cerrada");
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c2", false, std::nullopt)), "Pestaña cerrada");
  EXPECT_EQ(error_of(browser_action(state_, shell_, "t2", "c2", "close")), "ok");
  EXPECT_FALSE(state_.tabs.lock()->contains("browser-r8-t2"));
}

// Opening t2 hides t1, so t2 is the visible tab when the layout calls begin.
TEST_F(PanelCommandsTest, LayoutHidesOrShowsAtACheckedArea) {
  ASSERT_TRUE(open("t1", "c1", "example.org"));
  ASSERT_TRUE(open("t2", "c1", "example.org"));
  // Hiding looks at no area.
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c1", false, Bounds{-5, 0, 1, 1})), "ok");
  EXPECT_FALSE(shell_.views.at("browser-r8-t2").visible);
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c1", true, std::nullopt)), "Área requerida");
  // Showing applies the same area rule as opening: 79 is one below the least width.
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c1", true, Bounds{0, 0, 79, 50})),
            "Área del navegador fuera de la ventana");
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "gone", "t2", "c1", true, Bounds{0, 0, 80, 50})), "Escala no disponible");
  // The area and window are valid here, so the refusal comes from the owner: t2 belongs to c1.
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c2", true, Bounds{0, 0, 80, 50})),
            "Pestaña ajena a la conversación");
  // Showing one tab leaves the others as they are.
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t2", "c1", true, Bounds{0, 0, 80, 50})), "ok");
  EXPECT_TRUE(shell_.views.at("browser-r8-t2").visible);
  EXPECT_EQ(shell_.views.at("browser-r8-t2").area.height, 50);
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t1", "c1", true, Bounds{10, 10, 300, 200})), "ok");
  // Both tabs are visible now. Unlike opening, a layout call does not hide the others, so the
  // caller hides the old tab itself.
  EXPECT_TRUE(shell_.views.at("browser-r8-t2").visible);
  // Each failure is set alone, so the text shows which step of the layout was refused.
  shell_.failing = {"hide"};
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t1", "c1", false, std::nullopt)), "No se pudo ocultar");
  shell_.failing = {"place"};
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t1", "c1", true, Bounds{0, 0, 80, 50})), "Área inválida");
  shell_.failing = {"show"};
  EXPECT_EQ(error_of(browser_layout(state_, shell_, "main", "t1", "c1", true, Bounds{0, 0, 80, 50})), "Vista no disponible");
}

}  // namespace
}  // namespace kavro::browser
