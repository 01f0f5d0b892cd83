// The browser panel and chat windows in the real program under Xvfb: public pages (a TLS site on
// loopback, reached through the test seams) in child web views over the window that asked for
// them, with the page's own controls (back, forward, reload, close, hide, move), the navigation
// guard, the limit of twelve pages, and a conversation in a window of its own.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "peers/tls_page_peer.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSite = "pages.example.org";

std::string page_html(const std::string& title, const std::string& colour, const std::string& body = "") {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title><style>html,body{margin:0;height:100%;background:" + colour + "}</style></head><body>" + body +
         "</body></html>";
}

// A page script after kWaitForPage: `call(cmd, args)` answers {ok} or {error},
// and the page's "kavro-browser" events gather in window.__panelEvents.
constexpr const char* kPanelPage = R"(
  const call = async (cmd, args) => { try { return {ok: await window.__KAVRO_IPC__.invoke(cmd, args)}; }
                                      catch (error) { return {error: error.text}; } };
  if (!window.__panelEvents) {
    window.__panelEvents = [];
    await window.__KAVRO_IPC__.listen("kavro-browser", (event) => window.__panelEvents.push(event.payload));
  }
  const titled = (title) => until(() => window.__panelEvents.some((e) => e.title === title), "title " + title,
                                  () => JSON.stringify(window.__panelEvents));
)";


class BrowserPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    site_.page("/", page_html("Página uno", "#00a050",
                              "<a id=local href='https://127.0.0.1/'>a</a> <a id=named href='https://localhost/x'>b</a>"
                              " <a id=popup href='/two' target=_blank>c</a> <a id=next href='/two'>d</a>"
                              // A frame's navigations are checked too, but never reported as the page's.
                              " <iframe src='/frame' width=20 height=20></iframe>"));
    site_.page("/frame", page_html("Marco", "#ffffff"));
    title_two_ = "";
    for (int i = 0; i < 300; ++i) title_two_ += "ñ";
    site_.page("/two", page_html(title_two_, "#2050c0"));
    site_.page("/three", page_html("Tres", "#c03020"));
    site_.start();
  }

  std::unique_ptr<AppProcess> start() {
    const json seams{{"hosts", {{kSite, site_.base_url()}}}, {"panel_certificate", site_.certificate().string()}};
    auto app = std::make_unique<AppProcess>(x_.display(), home_.path(), std::vector<std::string>{},
                                            std::map<std::string, std::string>{{"KAVRO_TEST_SEAMS", seams.dump()}});
    if (!app->wait_ready(60s)) return nullptr;
    // The first start's animation and tour put aside: they cover the window, and the side panel
    // hides its page under them.
    const auto aside = app->script(std::string(kWaitForPage) + kPutTourAside + "await putTourAside(); return true;", 40s);
    if (!aside || !aside->contains("ok")) return nullptr;
    return app;
  }

  // Runs `body` in a program window after kPanelPage, or as it is in a panel view. The limit is
  // past the page's own one-minute wait, so a wait that fails says what it waited for; a script
  // that never answers is told with what the page shows then, or that the page or the program is gone.
  json run(AppProcess& app, const std::string& body, const std::string& window = "main") {
    const bool panel_view = window.rfind("browser-r8-", 0) == 0;
    auto answer = app.script(panel_view ? body : std::string(kWaitForPage) + kPanelPage + body, 70s, window);
    if (!answer) {
      if (!app.running()) return json{{"error", "no answer"}, {"program", "ended"}};
      const auto shown = app.script("return document.body ? document.body.innerText.slice(0, 900) : null;", 10s, window);
      return json{{"error", "no answer"}, {"page", shown ? *shown : json("no answer either")}};
    }
    if (!answer->contains("ok")) return *answer;
    return (*answer)["ok"];
  }

  // Waits for the panel view `label` to show `address`; the address it shows at the end.
  json view_address(AppProcess& app, const std::string& label, const std::string& address) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    json shown;
    while (std::chrono::steady_clock::now() < deadline) {
      // A page that is being replaced may never answer: each look is short.
      auto answer = app.script("return location.href;", 2s, label);
      shown = answer && answer->contains("ok") ? (*answer)["ok"] : json();
      if (shown == address) break;
      std::this_thread::sleep_for(50ms);
    }
    return shown;
  }

  // Waits for a chat window's page to hold its conversation id.
  json chat_flag(AppProcess& app, const std::string& window) {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    json flag;
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = app.script("return (document.body && document.body.dataset.ready === 'true') ? "
                               "window.__KAVRO_CHAT__ ?? null : null;", 10s, window);
      flag = answer && answer->contains("ok") ? (*answer)["ok"] : json();
      if (!flag.is_null()) return flag;
      std::this_thread::sleep_for(50ms);
    }
    return flag;
  }

  // Waits until the screen shows `colour` at (x, y) of the window: the panel's page drawn there.
  bool screen_shows(const WindowInfo& window, int x, int y, unsigned long colour, bool shown = true) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto pixel = screen_pixel(x_.display(), window.x + x, window.y + y);
      if (pixel && ((*pixel == colour) == shown)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  XvfbServer x_;
  TempDir home_;
  peers::TlsPagePeer site_{kSite};
  std::string title_two_;
};

TEST_F(BrowserPanelTest, PublicPagesOpenBesideTheChatAndFollowItsControls) {
  auto app = start();
  ASSERT_TRUE(app);

  // Refused before anything opens.
  const json refusals = run(*app, R"JS(
    const area = {x: 640, y: 120, width: 600, height: 560};
    const rows = [
      ["t1", "c 1", "pages.example.org", area],
      ["t1", "c1", "javascript:alert(1)", area],
      ["t1", "c1", "about:blank", area],
      ["t1", "c1", "http://pages.example.org/", area],
      ["t1", "c1", "https://localhost/", area],
      ["t1", "c1", "https://192.168.0.1/", area],
      ["t1", "c1", "https://intranet/", area],
      ["t1", "c1", "pages.example.org", {x: 640, y: 120, width: 79, height: 560}],
      ["t1", "c1", "pages.example.org", [1000, 120, 600, 560]],
      ["..", "c1", "pages.example.org", area],
    ];
    const answers = [];
    for (const [id, chat, address, where] of rows) answers.push((await call("browser_open", {id, chat, address, area: where})).error);
    answers.push((await call("browser_action", {id: "t1", chat: "c1", action: "back"})).error);
    answers.push((await call("browser_layout", {id: "t1", chat: "c1", visible: false, area: null})).error);
    return answers;
  )JS");
  EXPECT_EQ(refusals, (json{"Conversación inválida", "El navegador admite direcciones HTTPS sin credenciales",
                            "El navegador admite direcciones HTTPS sin credenciales",
                            "El navegador admite direcciones HTTPS sin credenciales",
                            "Dirección local no permitida en el navegador", "Dirección IP local no permitida",
                            "Dirección local no permitida en el navegador", "Área del navegador fuera de la ventana",
                            "Área del navegador fuera de la ventana", "Pestaña inválida",
                            "Pestaña ajena a la conversación", "Pestaña ajena a la conversación"}));
  EXPECT_TRUE(site_.requested().empty());

  // A new tab: five keys, its page drawn in the area, its address and title sent to this window.
  const json opened = run(*app, R"(
    const answer = await call("browser_open", {id: "t1", chat: "c1", address: " pages.example.org ",
                                               area: {x: 640, y: 120, width: 600, height: 560}});
    await titled("Página uno");
    return {answer, events: window.__panelEvents};
  )");
  EXPECT_EQ(opened["answer"], (json{{"ok",
                                     {{"id", "t1"},
                                      {"url", " pages.example.org "},
                                      {"permissions", "NO_KAVRO_IPC"},
                                      {"profile", "SEPARATE_FROM_MAIN_AND_SYSTEM_BROWSERS"},
                                      {"downloads", "DENIED"}}}}));
  EXPECT_EQ(opened["events"], (json{{{"id", "t1"}, {"url", "https://pages.example.org/"}},
                                    {{"id", "t1"}, {"title", "Página uno"}}}));
  EXPECT_TRUE(fs::is_directory(home_.path() / ".local/share/com.tarnosk.kavro.desktop.r41/private-r8/browser-r8"));
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  EXPECT_TRUE(screen_shows(*window, 940, 400, 0x00a050));

  // The page has no way to the back-end; links to local addresses and new windows go nowhere.
  const json page = run(*app, R"(
    const bridge = typeof window.__KAVRO_IPC__ !== "undefined" ||
        Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavro);
    for (const id of ["local", "named", "popup", "next"]) document.getElementById(id).click();
    return {bridge};
  )", "browser-r8-t1");
  EXPECT_EQ(page, (json{{"bridge", false}}));
  const std::string title_240 = title_two_.substr(0, 480);  // 240 two-byte letters
  const json followed = run(*app, "await titled(" + json(title_240).dump() + "); return window.__panelEvents.slice(2);");
  // As the next page commits, its address goes out and the title empties (in either order, and
  // WebKit may repeat a change), then the page's title follows; nothing of the local links, the
  // refused new window or the frame. WebKit parses the page's first 512 bytes on their own, and on
  // a busy machine it can name the page by the part of its title they hold before the rest.
  const json two{{"id", "t1"}, {"url", "https://pages.example.org/two"}};
  const json titled_two{{"id", "t1"}, {"title", title_240}};
  const auto part_of_title = [&](const json& event) {
    return event.size() == 2 && event.value("id", "") == "t1" && event.contains("title") && event["title"].is_string() &&
           title_240.starts_with(event["title"].get<std::string>());
  };
  ASSERT_FALSE(followed.empty());
  for (const auto& event : followed) EXPECT_TRUE(event == two || part_of_title(event)) << event.dump();
  EXPECT_NE(std::find(followed.begin(), followed.end(), two), followed.end());
  EXPECT_EQ(followed.back(), titled_two);
  EXPECT_EQ(view_address(*app, "browser-r8-t1", "https://pages.example.org/two"), "https://pages.example.org/two");
  const auto requested = site_.requested();
  EXPECT_NE(std::find(requested.begin(), requested.end(), "/frame"), requested.end());  // loaded, unreported

  // The same tab again: three keys, the new address in the same view.
  const json reused = run(*app, R"(
    const answer = await call("browser_open", {id: "t1", chat: "c1", address: "https://pages.example.org/three",
                                               area: {x: 640, y: 120, width: 600, height: 560}});
    await titled("Tres");
    return answer;
  )");
  EXPECT_EQ(reused, (json{{"ok", {{"id", "t1"}, {"url", "https://pages.example.org/three"}, {"permissions", "NO_KAVRO_IPC"}}}}));
  EXPECT_TRUE(screen_shows(*window, 940, 400, 0xc03020));

  // Back, forward and reload.
  EXPECT_EQ(run(*app, R"(return await call("browser_action", {id: "t1", chat: "c1", action: "back"});)"), (json{{"ok", nullptr}}));
  EXPECT_EQ(view_address(*app, "browser-r8-t1", "https://pages.example.org/two"), "https://pages.example.org/two");
  EXPECT_EQ(run(*app, R"(return await call("browser_action", {id: "t1", chat: "c1", action: "forward"});)"), (json{{"ok", nullptr}}));
  EXPECT_EQ(view_address(*app, "browser-r8-t1", "https://pages.example.org/three"), "https://pages.example.org/three");
  const auto three_loads = [&] {
    auto paths = site_.requested();
    return std::count(paths.begin(), paths.end(), "/three");
  };
  const auto before_reload = three_loads();
  EXPECT_EQ(run(*app, R"(return await call("browser_action", {id: "t1", chat: "c1", action: "reload"});)"), (json{{"ok", nullptr}}));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (three_loads() == before_reload && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_GT(three_loads(), before_reload);
  EXPECT_EQ(run(*app, R"(return (await call("browser_action", {id: "t1", chat: "c1", action: "Back"})).error;)"),
            "Acción de navegador no permitida");

  // Hidden, then shown at another place.
  EXPECT_EQ(run(*app, R"(return await call("browser_layout", {id: "t1", chat: "c1", visible: false, area: null});)"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(screen_shows(*window, 940, 400, 0xc03020, false));
  EXPECT_EQ(run(*app, R"(return await call("browser_layout", {id: "t1", chat: "c1", visible: true, area: {x: 40, y: 120, width: 400, height: 300}});)"),
            (json{{"ok", nullptr}}));
  EXPECT_TRUE(screen_shows(*window, 240, 270, 0xc03020));
  EXPECT_TRUE(screen_shows(*window, 460, 270, 0xc03020, false));  // 400 wide, no wider
  fs::create_directories(artifact_folder());
  EXPECT_TRUE(save_window_png(x_.display(), *window, artifact_folder() / "browser-panel.png"));

  // Twelve pages at most, of any conversation; a closed one makes room.
  const json limit = run(*app, R"(
    const area = {x: 640, y: 120, width: 600, height: 560};
    for (let i = 2; i <= 12; i++) {
      const answer = await call("browser_open", {id: "t" + i, chat: i % 2 ? "c1" : "c2", address: "pages.example.org/three", area});
      if (answer.error) return answer;
    }
    const refused = (await call("browser_open", {id: "t13", chat: "c1", address: "pages.example.org", area})).error;
    const other = (await call("browser_open", {id: "t2", chat: "c1", address: "pages.example.org", area})).error;
    const reopened = Object.keys((await call("browser_open", {id: "t2", chat: "c2", address: "pages.example.org", area})).ok).length;
    const foreign = (await call("browser_action", {id: "t2", chat: "c1", action: "close"})).error;
    const closed = await call("browser_action", {id: "t12", chat: "c2", action: "close"});
    const again = (await call("browser_action", {id: "t12", chat: "c2", action: "close"})).error;
    const room = Object.keys((await call("browser_open", {id: "t13", chat: "c1", address: "pages.example.org", area})).ok);
    return {refused, other, reopened, foreign, closed, again, room: room.length};
  )");
  EXPECT_EQ(limit, (json{{"refused", "Cierra una pestaña: máximo doce páginas abiertas"},
                         {"other", "Pestaña de otra conversación"},
                         {"reopened", 3},
                         {"foreign", "Pestaña ajena a la conversación"},
                         {"closed", {{"ok", nullptr}}},
                         {"again", "Pestaña ajena a la conversación"},
                         {"room", 5}}));
}

// The person's way: a chat's side panel gets a browser tab, an address typed in its toolbar opens
// the page over the tab's surface, and the page's title names the tab.
TEST_F(BrowserPanelTest, TheSidePanelsBrowserTabShowsAPageOverItsSurface) {
  auto app = start();
  ASSERT_TRUE(app);
  const json surface = run(*app, R"(
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "chat");
    window.dispatchEvent(new CustomEvent("kavro-workspace-action", {detail: "browser"}));
    const box = await until(() => document.querySelector('.browser-toolbar input'), "browser tab");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, "pages.example.org");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    document.querySelector(".browser-toolbar").requestSubmit();
    await titled("Página uno");
    await until(() => !document.querySelector(".browser-panel .alert"), "no refusal");
    const box2 = document.querySelector(".browser-surface").getBoundingClientRect();
    return {x: Math.round(box2.x + box2.width / 2), y: Math.round(box2.y + box2.height / 2),
            alert: document.querySelector(".browser-panel .alert")?.textContent ?? null};
  )");
  ASSERT_TRUE(surface.contains("x")) << surface.dump();
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  EXPECT_TRUE(screen_shows(*window, surface["x"].get<int>(), surface["y"].get<int>(), 0x00a050));
  fs::create_directories(artifact_folder());
  EXPECT_TRUE(save_window_png(x_.display(), *window, artifact_folder() / "browser-tab.png"));
}

TEST_F(BrowserPanelTest, AChatOpensInAWindowOfItsOwnWithItsOwnPanel) {
  auto app = start();
  ASSERT_TRUE(app);
  EXPECT_EQ(run(*app, R"(return [await call("window_open_chat", {id: "c.2"}), await call("window_open_chat", {id: "c.2"}),
                                 await call("window_open_chat", {id: "c_2"}), (await call("window_open_chat", {id: ".."})).error,
                                 (await call("window_open_chat", {id: "a/b"})).error];)"),
            (json{{{"ok", nullptr}}, {{"ok", nullptr}}, {{"ok", nullptr}}, "Conversación inválida", "Conversación inválida"}));
  // Each window shows its own chat: "c_2" shares the label of "c.2" and opened beside it.
  EXPECT_EQ(chat_flag(*app, "chat-c2"), "c.2");
  EXPECT_EQ(chat_flag(*app, "chat-c2-06a932fa"), "c_2");

  // A tab opened from the chat window is measured against it and reports to it alone.
  const json in_chat = run(*app, R"(
    const wide = (await call("browser_open", {id: "t1", chat: "c.2", address: "pages.example.org",
                                              area: {x: 600, y: 100, width: 700, height: 500}})).error;
    const answer = await call("browser_open", {id: "t1", chat: "c.2", address: "pages.example.org",
                                               area: {x: 600, y: 100, width: 500, height: 500}});
    await titled("Página uno");
    return {wide, keys: Object.keys(answer.ok).length, events: window.__panelEvents};
  )", "chat-c2");
  EXPECT_EQ(in_chat, (json{{"wide", "Área del navegador fuera de la ventana"},
                           {"keys", 5},
                           {"events", {{{"id", "t1"}, {"url", "https://pages.example.org/"}}, {{"id", "t1"}, {"title", "Página uno"}}}}}));
  const json in_main = run(*app, R"(
    await call("browser_open", {id: "t2", chat: "c1", address: "pages.example.org/three", area: {x: 600, y: 100, width: 600, height: 500}});
    await titled("Tres");
    return window.__panelEvents.map((e) => e.id);
  )");
  EXPECT_EQ(in_main, (json{"t2", "t2"}));

  // The chat window closed: its tab's view went with it; "close" drops the tab.
  app->send(json{{"id", "close"}, {"close", "chat-c2"}});
  EXPECT_EQ(run(*app, R"(
    let reload;
    for (let i = 0; i < 500; i++) {
      reload = (await call("browser_action", {id: "t1", chat: "c.2", action: "reload"})).error;
      if (reload === "Pestaña cerrada") break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return [reload, await call("browser_action", {id: "t1", chat: "c.2", action: "close"}),
            (await call("browser_action", {id: "t1", chat: "c.2", action: "close"})).error];
  )"), (json{"Pestaña cerrada", {{"ok", nullptr}}, "Pestaña ajena a la conversación"}));
  // The other chat's window is still there, and opening "c.2" again opens a new window.
  EXPECT_EQ(chat_flag(*app, "chat-c2-06a932fa"), "c_2");
  EXPECT_EQ(run(*app, R"(return await call("window_open_chat", {id: "c.2"});)"), (json{{"ok", nullptr}}));
  EXPECT_EQ(chat_flag(*app, "chat-c2"), "c.2");
}

}  // namespace
}  // namespace kavro::testing
