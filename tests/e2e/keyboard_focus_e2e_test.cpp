// The keyboard in the real window, with real keys and clicks (XTest): where the focus goes after
// the actions that close something or start a chat, the menu bar's keys, the picture viewer as a
// modal dialog over a long chat, controls of the conversation kept in sight as the focus reaches
// them, the memory map giving the focus back, and every layer over the page keeping Tab inside,
// closing on Escape and giving the focus back to what opened it.
#include "common/base64.hpp"
#include "computer/png_encode.hpp"
#include "e2e/page_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's helpers after kWaitForPage: what has the focus, told as a person would point at it,
// and the screen box of an element's centre.
constexpr const char* kFocus = R"js(
  const named = (node) => {
    if (!node || node === document.body) return "the page's body";
    if (node.matches(".composer textarea")) return "the composer";
    // A menu item's name, without the keys shown at its end.
    const own = [...node.childNodes].filter((child) => !(child.nodeType === 1 && child.matches(".menu-keys"))).map((child) => child.textContent).join("");
    const label = node.getAttribute("aria-label") || own.trim();
    return node.tagName.toLowerCase() + ": " + label.slice(0, 40);
  };
  const focused = () => named(document.activeElement);
  // What took and left the focus, and the keys the page saw: told when a case fails.
  if (!window.__seen) {
    window.__seen = [];
    document.addEventListener("focusin", (event) => window.__seen.push("in " + named(event.target)), true);
    document.addEventListener("keydown", (event) => window.__seen.push("key " + event.key + "/" + event.code + (event.shiftKey ? "+shift" : "")), true);
    document.addEventListener("focusout", (event) => window.__seen.push("out " + named(event.target) + (event.target.disabled ? " disabled" : "")), true);
    document.addEventListener("pointerdown", (event) => window.__seen.push("press " + named(event.target)), true);
  }
  const seen = () => window.__seen.splice(0).join(" | ");
  // Waits until the page saw an event whose account starts with `what` (since the last seen()).
  const saw = (what) => until(() => window.__seen.some((line) => line.startsWith(what)), what, () => window.__seen.join(" | "));
  const centre = (node) => { const r = node.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const ready = async (node, what) => { const found = await until(node, what); found.scrollIntoView({block: "nearest"}); await twoFrames(); return found; };
)js";

// A chat of `pairs` questions, each followed by its answer.
records::Conversation notes_chat(int pairs = 30) {
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Notas largas";
  for (int i = 0; i < pairs; ++i) {
    chat.messages.emplace_back(json{{"role", "user"}, {"content", "Pregunta " + std::to_string(i)}});
    chat.messages.emplace_back(json{{"role", "assistant"}, {"content", "Respuesta " + std::to_string(i) + " con un párrafo de texto que ocupa su línea."}});
  }
  return chat;
}

class KeyboardFocusWindowTest : public PageSceneTest {
 protected:
  explicit KeyboardFocusWindowTest(std::string screen = "1600x1000x24") : PageSceneTest(kFocus, std::move(screen)) {}

  void SetUp() override {
    PageSceneTest::SetUp();
    seed_store({notes_chat()});
  }

  // Starts the program at 1024 × 700 and waits for its page.
  void start() {
    start_app();
    resize(1024, 700);
  }

  void click(const json& at) { EXPECT_TRUE(click_at(x_.display(), at[0].get<int>(), at[1].get<int>())) << at.dump(); }

  // What has the focus once the page shows `expected` there, else after the wait what has it then
  // and what the page saw meanwhile.
  std::string focus_after_wait(const std::string& expected) {
    auto found = run("const started = Date.now(); while (focused() !== " + json(expected).dump() +
                     " && Date.now() - started < 10000) await new Promise((resolve) => setTimeout(resolve, 20));"
                     "const now = focused(); const log = seen(); return now === " + json(expected).dump() + " ? now : now + ' (seen: ' + log + ')';", 30s);
    return found ? found->get<std::string>() : "no answer";
  }

};

TEST_F(KeyboardFocusWindowTest, EachActionLeavesTheFocusWhereThePersonGoesOn) {
  // A turn that keeps running until it is stopped.
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Empiezo a pensar…")}),
                                                       peers::model_chunk({peers::text_part(" y termino.")}, "STOP", 20)},
                                                      60s));
  start();
  struct Case {
    std::string action;
    std::string setup;  // a page script answering where to click ([x, y]), or null to press `key`
    std::string key;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the tour ended with Escape", "await ready(() => document.querySelector('.tour-card .tour-main'), 'the tour'); return null;", "Escape",
       "the composer"},
      {"\"Nuevo chat\"",
       // The start-up animation, still over the page once the tour is gone, put aside first.
       "document.querySelector('.startup-layer button')?.click();"
       "await until(() => !document.querySelector('.startup-layer'), 'the start-up animation put aside');"
       "return centre(await ready(() => document.querySelector('.new-chat:not([disabled])'), 'the new-chat button'));",
       "", "the composer"},
      {"the computer panel's ×",
       "const opener = await ready(() => document.querySelector('.computer-button'), 'the computer button');"
       "opener.focus(); opener.click();"
       "return centre(await ready(() => document.querySelector('.computer-panel .settings-close'), 'the computer panel'));",
       "", "button: 🖱 Controlar el equipo"},
      {"\"Abrir navegador\"",
       "const menu = [...document.querySelectorAll('.menubar-menu')].find((d) => d.querySelector('summary').textContent === 'Ver');"
       "menu.open = true;"
       "return centre(await ready(() => [...menu.querySelectorAll('[role=menuitem]')].find((b) => b.textContent === 'Abrir navegador'), 'the item'));",
       "", "input: Dirección o búsqueda"},
      {"\"Detener\" of a running turn",
       "const box = document.querySelector('.composer textarea');"
       "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, 'Piensa despacio');"
       "box.dispatchEvent(new Event('input', {bubbles: true}));"
       "box.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
       "const stop = await ready(() => document.querySelector('.composer-stop'), 'the running turn');"
       "stop.focus(); return centre(stop);",
       "", "the composer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto where = run(c.setup, 90s);
    ASSERT_TRUE(where);
    if (where->is_array()) click(*where);
    else press(c.key);
    EXPECT_EQ(focus_after_wait(c.expected), c.expected) << c.action;
    if (c.action == "\"Abrir navegador\"") screenshot("focus-browser-address.png");
  }
  screenshot("focus-after-stop.png");
}

TEST_F(KeyboardFocusWindowTest, TheMenuBarsMenusFollowTheirKeys) {
  start();
  ASSERT_TRUE(run("await putTourAside(); return true;"));
  // The "Archivo" menu opened by a click on its name; then only keys.
  auto archivo = run(R"js(
    const summary = [...document.querySelectorAll(".menubar-menu > summary")].find((s) => s.textContent === "Archivo");
    return centre(summary);
  )js");
  ASSERT_TRUE(archivo);
  click(*archivo);
  // After each key: the focused element and the open menus.
  const std::string state = R"js(
    const open = [...document.querySelectorAll("details[data-menu][open] > summary")].map((s) => s.textContent);
    return {focus: focused(), open};
  )js";
  ASSERT_TRUE(run("await until(() => document.querySelector('.menubar-menu[open]'), 'the open menu'); return true;"));
  struct Step {
    std::string key;
    std::vector<std::string> held;
    json expected;
  };
  const std::vector<Step> steps = {
      {"Down", {}, {{"focus", "button: Nuevo chat"}, {"open", {"Archivo"}}}},
      {"Down", {}, {{"focus", "button: Nuevo chat de código"}, {"open", {"Archivo"}}}},
      {"End", {}, {{"focus", "button: Programar tarea"}, {"open", {"Archivo"}}}},
      {"Down", {}, {{"focus", "button: Nuevo chat"}, {"open", {"Archivo"}}}},
      {"Up", {}, {{"focus", "button: Programar tarea"}, {"open", {"Archivo"}}}},
      {"Home", {}, {{"focus", "button: Nuevo chat"}, {"open", {"Archivo"}}}},
      {"Right", {}, {{"focus", "button: Deshacer edición de texto"}, {"open", {"Edición"}}}},
      {"Escape", {}, {{"focus", "summary: Edición"}, {"open", json::array()}}},
      {"Down", {}, {{"focus", "button: Deshacer edición de texto"}, {"open", {"Edición"}}}},
      {"Tab", {}, {{"focus", "summary: Ver"}, {"open", json::array()}}},
      {"Up", {}, {{"focus", "button: Configuración"}, {"open", {"Ver"}}}},
      {"Tab", {"Shift_L"}, {{"focus", "summary: Edición"}, {"open", json::array()}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    press(step.key, step.held);
    // The page's answer once it shows the expected state, else what it shows after the wait.
    auto shown = run("const read = () => { " + state + " };" + "const want = JSON.stringify(" + step.expected.dump() +
                     "); const started = Date.now(); while (JSON.stringify(read()) !== want && Date.now() - started < 10000)"
                     " await new Promise((resolve) => setTimeout(resolve, 20));"
                     "const now = read(); const log = seen(); if (JSON.stringify(now) !== want) now.seen = log; return now;", 30s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, step.expected) << step.key;
    if (step.key == "End") screenshot("menu-keys-archivo.png");
  }
}

// A wide picture of one colour: where the viewer draws it, the screen shows nothing else.
constexpr unsigned long kStripeColour = 0x2a9d58;
constexpr int kStripeWidth = 1400;
constexpr int kStripeHeight = 500;

TEST_F(KeyboardFocusWindowTest, ThePictureViewerIsAModalOverTheChatAndGivesTheFocusBack) {
  start();
  std::string rgb;
  for (int i = 0; i < kStripeWidth * kStripeHeight; ++i) rgb += std::string{'\x2a', '\x9d', '\x58'};
  const std::string png = computer::encode_rgb_png(rgb, kStripeWidth, kStripeHeight).value();
  const std::string base64 = common::base64_encode(png);
  // The picture pasted into the long chat's composer; the chat scrolled to its end, so its
  // scrollbar shows beside the picture's place.
  auto thumbnail = run(R"js(
    await putTourAside();
    await window.__KAVRO_IPC__.invoke("intake_paste", {id: "c1", name: "franja.png", data: )js" + json(base64).dump() + R"js(});
    const thumb = await ready(() => document.querySelector(".attachment-image .image-thumbnail img")?.naturalWidth > 0 &&
        document.querySelector(".attachment-image .image-thumbnail"), "the thumbnail");
    // The messages near the view drawn first (the list draws them up to 1,600 px around its view, a
    // moment after the chat shows): as they grow, the list, following its end, moves down.
    const list = document.querySelector(".messages");
    const near = (node) => {
      const box = node.getBoundingClientRect();
      const view = list.getBoundingClientRect();
      return box.bottom > view.top - 1600 && box.top < view.bottom + 1600;
    };
    await until(() => ![...list.querySelectorAll("[data-deferred]")].some(near), "the messages near the view drawn");
    await settledOn([".messages"]);
    return {at: centre(thumb), scrolls: list.scrollHeight > list.clientHeight, scrolled: Math.round(list.scrollTop),
            barX: Math.round(list.getBoundingClientRect().right) - 4};
  )js");
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ((*thumbnail)["scrolls"], true) << thumbnail->dump();

  // Opened with a click: the pointer rests where the thumbnail was, long enough for its tooltip.
  click((*thumbnail)["at"]);
  auto opened = run(R"js(
    const dialog = await until(() => document.querySelector("dialog.image-viewer"), "the viewer");
    await until(() => dialog.querySelector(".image-viewer-size").textContent.startsWith("1400 × 500"), "the picture");
    await twoFrames();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const r = dialog.querySelector("canvas").getBoundingClientRect();
    return {left: Math.ceil(r.left) + 2, top: Math.ceil(r.top) + 2, right: Math.floor(r.right) - 2, bottom: Math.floor(r.bottom) - 2,
            modal: dialog.matches(":modal")};
  )js");
  ASSERT_TRUE(opened);
  const json& c = *opened;
  screenshot("picture-viewer-over-long-chat.png");
  // The picture's place reaches across the chat's scrollbar.
  ASSERT_LT(c["left"].get<int>(), (*thumbnail)["barX"].get<int>()) << c.dump() << thumbnail->dump();
  ASSERT_GT(c["right"].get<int>(), (*thumbnail)["barX"].get<int>()) << c.dump() << thumbnail->dump();
  EXPECT_EQ(c["modal"], true);
  // Every pixel of the picture's place shows the picture: no scrollbar, no tooltip over it.
  auto area = screen_area(x_.display(), c["left"].get<int>(), c["top"].get<int>(), c["right"].get<int>() - c["left"].get<int>(),
                          c["bottom"].get<int>() - c["top"].get<int>());
  ASSERT_TRUE(area) << c.dump();
  const auto close_to = [](unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 8) return false;
    }
    return true;
  };
  int other = 0;
  int first_x = -1;
  int first_y = -1;
  for (int y = 0; y < area->height; ++y) {
    for (int x = 0; x < area->width; ++x) {
      if (close_to(area->at(x, y), kStripeColour)) continue;
      if (other++ == 0) {
        first_x = x + c["left"].get<int>();
        first_y = y + c["top"].get<int>();
      }
    }
  }
  EXPECT_EQ(other, 0) << "pixels over the picture, the first at " << first_x << ", " << first_y << c.dump();

  // Closed with its × (a click): the focus is back on the thumbnail.
  auto close = run("return centre(document.querySelector('dialog.image-viewer button[aria-label=\"Cerrar\"]'));");
  ASSERT_TRUE(close);
  click(*close);
  EXPECT_EQ(focus_after_wait("button: Abrir imagen"), "button: Abrir imagen");
  // Opened again from the keyboard and closed with Escape: the same.
  press("Return");
  ASSERT_TRUE(run("await until(() => document.querySelector('dialog.image-viewer canvas')?.width === 1400, 'the viewer again'); return true;"));
  press("Escape");
  ASSERT_TRUE(run("await until(() => !document.querySelector('dialog.image-viewer'), 'the viewer closed'); return true;"));
  EXPECT_EQ(focus_after_wait("button: Abrir imagen"), "button: Abrir imagen");
  // The chat behind kept its place.
  auto scrolled = run("return Math.round(document.querySelector('.messages').scrollTop);");
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(*scrolled, (*thumbnail)["scrolled"]);
}

TEST_F(KeyboardFocusWindowTest, AControlOfTheConversationTakingTheFocusIsBroughtIntoView) {
  seed_store({notes_chat(40)});
  start();
  ASSERT_TRUE(run("await putTourAside(); return true;"));
  // Where the focus is against the conversation's view: "in view", or what has it and where.
  const std::string sight = R"js(
    const sight = () => {
      const list = document.querySelector(".messages");
      const node = document.activeElement;
      if (!list || !list.contains(node) || node === list) return "outside the conversation: " + focused();
      const box = node.getBoundingClientRect();
      const view = list.getBoundingClientRect();
      if (box.top >= view.top && box.bottom <= view.bottom) return "in view";
      return focused() + ", " + Math.round(box.bottom <= view.top ? view.top - box.bottom : box.top - view.bottom) +
             (box.bottom <= view.top ? " px above" : " px below") + " the view";
    };
  )js";
  for (const WindowSize& size : kTriedSizes) {
    const std::string name = size.name();
    SCOPED_TRACE(name);
    resize(size.width, size.height);
    // The chat scrolled to its end, the focus on the heading's last control.
    auto heading = run(R"js(
      const list = document.querySelector(".messages");
      list.scrollTop = list.scrollHeight;
      await until(() => list.scrollHeight - list.scrollTop - list.clientHeight < 2 && document.querySelector(".message-actions"), "the end of the chat");
      await twoFrames();
      const controls = [...document.querySelectorAll(".conversation-heading button, .conversation-heading summary")].filter((node) => !node.disabled);
      controls.at(-1).focus();
      seen();
      return {focus: focused(), scrolls: list.scrollHeight > 3 * list.clientHeight};
    )js");
    ASSERT_TRUE(heading);
    ASSERT_EQ((*heading)["scrolls"], true) << heading->dump();
    // Into the conversation and on through its controls: each one that takes the focus is in sight,
    // and stays there.
    for (int step = 1; step <= 4; ++step) {
      press("Tab");
      auto shown = run(sight + R"js(
        const started = Date.now();
        while (sight() !== "in view" && Date.now() - started < 10000) await new Promise((resolve) => setTimeout(resolve, 20));
        await twoFrames();
        const now = sight();
        return now === "in view" ? now : now + " (seen: " + seen() + ")";
      )js", 30s);
      ASSERT_TRUE(shown);
      EXPECT_EQ(*shown, "in view") << "Tab " << step << " from " << (*heading)["focus"];
      if (step == 1) screenshot("focus-in-conversation-" + name + ".png");
    }
    // A press of the pointer on a control half hidden under the list's top edge: the control takes
    // it where it is, and the list does not move from under the pointer.
    auto half = run(R"js(
      const list = document.querySelector(".messages");
      const view = list.getBoundingClientRect();
      list.scrollTop = list.scrollHeight / 2;
      await settledOn([".messages"]);
      const control = [...list.querySelectorAll("button[aria-label='Más opciones']")].find((node) => node.getBoundingClientRect().top > view.top + 100);
      // Its upper half under the edge, once the messages drawn meanwhile have kept their places.
      for (let tries = 0; tries < 10; ++tries) {
        const box = control.getBoundingClientRect();
        if (box.top < view.top - 2 && box.bottom > view.top + 4) break;
        list.scrollTop += box.top + box.height / 2 - view.top;
        await settledOn([".messages"]);
      }
      const box = control.getBoundingClientRect();
      control.dataset.half = "";
      seen();
      // Each move of the list from here on, with what had the focus then, for the account of a failure.
      window.__scrolls = [];
      if (!list.dataset.watched) {
        list.dataset.watched = "";
        list.addEventListener("scroll", () => window.__scrolls.push(Math.round(list.scrollTop) + " (" + focused() + ")"));
      }
      return {at: [Math.round(box.left + box.width / 2), Math.round((view.top + box.bottom) / 2)], hidden: Math.round(view.top - box.top),
              scrolled: Math.round(list.scrollTop)};
    )js");
    ASSERT_TRUE(half);
    ASSERT_GT((*half)["hidden"].get<int>(), 0) << half->dump();
    click((*half)["at"]);
    auto pressed = run(R"js(
      const control = document.querySelector("[data-half]");
      await until(() => control.getAttribute("aria-expanded") === "true", "the menu open", () => seen());
      delete control.dataset.half;
      return {scrolled: Math.round(document.querySelector(".messages").scrollTop), seen: seen() + " | scrolled: " + window.__scrolls.join(", ")};
    )js");
    ASSERT_TRUE(pressed);
    EXPECT_EQ((*pressed)["scrolled"], (*half)["scrolled"]) << half->dump() << " " << (*pressed)["seen"];
    press("Escape");
  }
}

TEST_F(KeyboardFocusWindowTest, TheMemoryMapGivesTheFocusBackToWhatOpenedIt) {
  start();
  ASSERT_TRUE(run("await putTourAside(); return true;"));
  struct Case {
    std::string how;
    bool keyboard;        // opened with Return on its rail button, else with a click there
    std::string inside;   // "canvas" (a click), "Tab" (a key) or "" before closing
    bool escape;          // closed with Escape, else with a click on its ✕
  };
  const std::vector<Case> cases = {
      {"a click opens, a click on the canvas, Escape closes", false, "canvas", true},
      {"Return opens, Tab in the map, Escape closes", true, "Tab", true},
      {"a click opens, its ✕ closes", false, "", false},
  };
  const std::string expected = "button: Memoria";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The focus on the rail's button for the keyboard, else in the composer.
    auto opener = run(std::string("const keyboard = ") + (c.keyboard ? "true" : "false") + ";" + R"js(
      const opener = await ready(() => document.querySelector(".rail-button[aria-label='Memoria']"), "the memory button");
      if (keyboard) opener.focus();
      else document.querySelector(".composer textarea").focus();
      seen();
      return centre(opener);
    )js");
    ASSERT_TRUE(opener);
    if (c.keyboard) press("Return");
    else click(*opener);
    auto map = run(R"js(
      const map = await until(() => document.querySelector(".memory-map"), "the memory map");
      await twoFrames();
      return {canvas: centre(map.querySelector("canvas")), close: centre(map.querySelector("button[aria-label='Cerrar']"))};
    )js");
    ASSERT_TRUE(map);
    // Each press reaches the page before the next one is made.
    if (c.inside == "canvas") click((*map)["canvas"]);
    if (c.inside == "Tab") press("Tab");
    if (!c.inside.empty()) {
      ASSERT_TRUE(run("await saw(" + json(c.inside == "Tab" ? "key Tab" : "press canvas").dump() + "); return true;"));
    }
    if (c.escape) press("Escape");
    else click((*map)["close"]);
    ASSERT_TRUE(run("await until(() => !document.querySelector('.memory-map'), 'the map closed'); return true;"));
    EXPECT_EQ(focus_after_wait(expected), expected) << c.how;
    if (c.keyboard) screenshot("focus-after-memory-map.png");
  }
}

// Every layer that covers the page, opened as a person opens it (clicks of the pointer): Tab and
// Shift+Tab go round its own controls and never reach the page behind its shade, Escape closes it,
// and the focus goes back to what opened it.
TEST_F(KeyboardFocusWindowTest, EachLayerOverThePageKeepsTabInsideClosesOnEscapeAndGivesTheFocusBack) {
  start();
  // A picture in the chat for the picture viewer, the openings put aside.
  std::string rgb;
  for (int i = 0; i < 40 * 30; ++i) rgb += std::string{'\x2a', '\x9d', '\x58'};
  const std::string picture = common::base64_encode(computer::encode_rgb_png(rgb, 40, 30).value());
  ASSERT_TRUE(run(R"js(
    await putTourAside();
    document.querySelector(".startup-layer button")?.click();
    await until(() => !document.querySelector(".startup-layer"), "the start-up animation put aside");
    await window.__KAVRO_IPC__.invoke("intake_paste", {id: "c1", name: "muestra.png", data: )js" + json(picture).dump() + R"js(});
    await until(() => document.querySelector(".attachment-image .image-thumbnail img")?.naturalWidth > 0, "the thumbnail");
    return true;
  )js"));
  // A press of the pointer: a page script answering where ({at: [x, y]}, `right` for the secondary button).
  struct Press {
    std::string where;
    bool right = false;
  };
  const auto item = [](const std::string& scope, const std::string& text) {
    return "return {at: centre(await ready(() => [...document.querySelectorAll(" + json(scope + " button").dump() +
           ")].find((node) => node.textContent.trim() === " + json(text).dump() + "), " + json(text).dump() + "))};";
  };
  const auto at = [](const std::string& selector) {
    return "return {at: centre(await ready(() => document.querySelector(" + json(selector).dump() + "), " + json(selector).dump() + "))};";
  };
  const std::string ayuda =
      "return {at: centre(await ready(() => [...document.querySelectorAll('.menubar-menu > summary')].find((s) => s.textContent === 'Ayuda'), 'Ayuda'))};";
  struct Layer {
    std::string name;
    std::vector<Press> opening;
    std::string layer;   // the layer's element
    std::string opener;  // what has the focus once it closed
  };
  const std::vector<Layer> layers = {
      {"the rename dialog from a chat row's right click",
       {{at(".conversation-row .conversation-select"), true}, {item(".floating-menu", "Cambiar nombre")}},
       ".rename-dialog", "button: Notas largas"},
      {"the rename dialog from the heading's menu",
       {{at(".chat-menu .heading-button")}, {item(".chat-menu-items", "Cambiar nombre")}},
       ".rename-dialog", "button: Opciones de la conversación"},
      {"the memory map", {{at(".rail-button[aria-label='Memoria']")}}, ".memory-map", "button: Memoria"},
      {"the about dialog", {{ayuda}, {item(".menubar-menu[open]", "Acerca de KAVRO")}}, ".about-dialog", "summary: Ayuda"},
      {"the settings", {{at(".rail-button[aria-label='Configuración']")}}, ".settings-dialog", "button: Configuración"},
      {"the computer panel", {{at(".computer-button")}}, ".computer-panel", "button: 🖱 Controlar el equipo"},
      {"the picture viewer", {{at(".attachment-image .image-thumbnail")}}, "dialog.image-viewer", "button: Abrir imagen"},
      {"the guided tour", {{ayuda}, {item(".menubar-menu[open]", "Ver guía de uso")}}, ".tour-card", "summary: Ayuda"},
      {"the console's confirmation",
       {{at(".rail-button[aria-label='Proyectos']")},
        // A project to delete, made by the page's own store; its management section opened.
        {R"js(
          const name = await ready(() => document.querySelector(".workbench-view input[maxlength='120']"), "the project's name");
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Tesis");
          name.dispatchEvent(new Event("input", {bubbles: true}));
          (await until(() => [...document.querySelectorAll(".workbench-view button")].find((b) => b.textContent === "Crear" && !b.disabled), "Crear")).click();
          document.querySelector(".project-manage").open = true;
          return {at: centre(await ready(() => [...document.querySelectorAll(".project-manage button.danger")].find((b) => !b.disabled), "Eliminar"))};
        )js"}},
       ".console-dialog", "button: Eliminar"},
  };
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size.width, size.height);
    // The chat shown again (the last layer leaves the projects' view).
    ASSERT_TRUE(run("document.querySelector('.conversation-select').click(); await ready(() => document.querySelector('.composer textarea'), 'the chat'); return true;"));
    for (const Layer& c : layers) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(run("document.querySelector('.composer textarea')?.focus(); seen(); return true;"));
      for (const Press& p : c.opening) {
        auto where = run(p.where);
        ASSERT_TRUE(where && where->contains("at")) << c.name;
        EXPECT_TRUE(click_at(x_.display(), (*where)["at"][0].get<int>(), (*where)["at"][1].get<int>(),
                             p.right ? PointerButton::Secondary : PointerButton::Primary));
      }
      const std::string layer = "document.querySelector(" + json(c.layer).dump() + ")";
      auto stops = run("const layer = await until(() => " + layer + ", 'the layer'); await twoFrames();" + R"js(
        return [...layer.querySelectorAll("button, input, select, textarea, summary, a[href]")]
            .filter((node) => !node.disabled && node.getClientRects().length > 0).length;
      )js");
      ASSERT_TRUE(stops);
      screenshot("layer-" + std::to_string(&c - layers.data()) + "-" + size.name() + ".png");
      // Round the layer once and on, then back: after each key the focus is in the layer.
      std::vector<std::pair<std::string, std::vector<std::string>>> keys(stops->get<int>() + 1, {"Tab", {}});
      keys.push_back({"Tab", {"Shift_L"}});
      keys.push_back({"Tab", {"Shift_L"}});
      for (std::size_t k = 0; k < keys.size(); ++k) {
        press(keys[k].first, keys[k].second);
        auto where = run("await until(() => window.__seen.some((line) => line.startsWith('key ') && line.includes('/Tab')), 'the key');"
                         "const layer = " + layer + R"js(;
          const inside = !!layer && layer.contains(document.activeElement) && document.activeElement !== layer;
          const now = inside ? "in the layer" : focused() + " (seen: " + seen() + ")";
          seen();
          return now;
        )js");
        ASSERT_TRUE(where);
        EXPECT_EQ(*where, "in the layer") << (keys[k].second.empty() ? "Tab " : "Shift+Tab after Tab ") << k + 1 << " of " << *stops << " stops";
      }
      press("Escape");
      auto closed = run("const started = Date.now(); while (" + layer + " && Date.now() - started < 10000) await twoFrames();" +
                        "return !" + layer + ";");
      ASSERT_TRUE(closed);
      EXPECT_EQ(*closed, true) << "Escape left " << c.name << " open";
      if (*closed == true) {
        EXPECT_EQ(focus_after_wait(c.opener), c.opener);
      } else {
        // Put aside as the person would with the pointer, for the next layer.
        ASSERT_TRUE(run("const layer = " + layer + R"js(;
          const close = [...layer.querySelectorAll("button")].find((b) => ["Cancelar", "Cerrar", "×", "✕", "Omitir"].includes(b.textContent.trim()) ||
                                                                      b.getAttribute("aria-label") === "Cerrar");
          close.click();
          await until(() => !)js" + layer + R"js(, "the layer put aside");
          return true;
        )js"));
      }
    }
  }
}

// The guided tour at both sizes: the spotlight on the chat list (step 13), which reaches the
// window's bottom, stays inside the window; the last step's "Finalizar" gives the focus back to the
// menu that started the tour.
TEST_F(KeyboardFocusWindowTest, TheTourLightsItsTargetsInsideTheWindowAndGivesTheFocusBackAsItEnds) {
  start();
  ASSERT_TRUE(run("await putTourAside(); return true;"));
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size.width, size.height);
    const std::string menu =
        "const ayuda = [...document.querySelectorAll('.menubar-menu')].find((d) => d.querySelector('summary').textContent === 'Ayuda');";
    auto ayuda = run(menu + "return centre(ayuda.querySelector('summary'));");
    ASSERT_TRUE(ayuda);
    click(*ayuda);
    auto guide = run(menu + "return centre(await ready(() => ayuda.open && [...ayuda.querySelectorAll('button')].find((b) => b.textContent === 'Ver guía de uso'), 'the item'));");
    ASSERT_TRUE(guide);
    click(*guide);
    ASSERT_TRUE(run("await until(() => document.querySelector('.tour-count')?.textContent === '1 de 20', 'the tour'); return true;"));
    for (int step = 2; step <= 13; ++step) {
      press("Right");
      ASSERT_TRUE(run(fmt::format("await until(() => document.querySelector('.tour-count')?.textContent === '{} de 20', 'step {}'); return true;", step, step)));
    }
    auto spot = run(R"js(
      await settledOn([".tour-spotlight", ".tour-card"]);
      const box = document.querySelector(".tour-spotlight").getBoundingClientRect();
      const chats = document.querySelector("[data-tour=chats]").getBoundingClientRect();
      return {left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: innerWidth, height: innerHeight,
              chatsBottom: chats.bottom};
    )js");
    ASSERT_TRUE(spot);
    screenshot("tour-chats-" + size.name() + ".png");
    const json& s = *spot;
    EXPECT_GE(s["chatsBottom"].get<double>() + 6, s["height"].get<double>()) << "the chat list reaches the window's bottom: " << s.dump();
    EXPECT_GE(s["left"].get<double>(), 0) << s.dump();
    EXPECT_GE(s["top"].get<double>(), 0) << s.dump();
    EXPECT_LE(s["right"].get<double>(), s["width"].get<double>()) << s.dump();
    EXPECT_LE(s["bottom"].get<double>(), s["height"].get<double>()) << s.dump();
    for (int step = 14; step <= 20; ++step) {
      press("Right");
      ASSERT_TRUE(run(fmt::format("await until(() => document.querySelector('.tour-count')?.textContent === '{} de 20', 'step {}'); return true;", step, step)));
    }
    // "Finalizar" has the focus on the last step; Return presses it.
    press("Return");
    ASSERT_TRUE(run("await until(() => !document.querySelector('.tour-card'), 'the tour ended'); return true;"));
    EXPECT_EQ(focus_after_wait("summary: Ayuda"), "summary: Ayuda");
  }
}

// A menu open in a layer is the innermost: Escape closes the picture viewer's "Abrir" menu and
// leaves the focus on its button, and only the next Escape closes the viewer.
TEST_F(KeyboardFocusWindowTest, EscapeClosesAMenuInALayerBeforeTheLayer) {
  start();
  std::string rgb;
  for (int i = 0; i < 40 * 30; ++i) rgb += std::string{'\x2a', '\x9d', '\x58'};
  const std::string picture = common::base64_encode(computer::encode_rgb_png(rgb, 40, 30).value());
  auto thumbnail = run(R"js(
    await putTourAside();
    await window.__KAVRO_IPC__.invoke("intake_paste", {id: "c1", name: "muestra.png", data: )js" + json(picture).dump() + R"js(});
    return centre(await ready(() => document.querySelector(".attachment-image .image-thumbnail img")?.naturalWidth > 0 &&
                                    document.querySelector(".attachment-image .image-thumbnail"), "the thumbnail"));
  )js");
  ASSERT_TRUE(thumbnail);
  click(*thumbnail);
  auto abrir = run("return centre(await ready(() => [...(document.querySelector('dialog.image-viewer')?.querySelectorAll('button') ?? [])]"
                   ".find((b) => b.textContent === 'Abrir'), 'the viewer'));");
  ASSERT_TRUE(abrir);
  click(*abrir);
  ASSERT_TRUE(run("await until(() => document.querySelector('dialog.image-viewer [role=menu]'), 'the menu'); seen(); return true;"));
  // What is open once the page saw the key and drew what followed.
  const std::string open = R"js(
    await until(() => window.__seen.some((line) => line.startsWith("key Escape")), "the key");
    await twoFrames();
    seen();
    return {menu: !!document.querySelector("dialog.image-viewer [role=menu]"), viewer: !!document.querySelector("dialog.image-viewer"), focus: focused()};
  )js";
  press("Escape");
  auto first = run(open);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (json{{"menu", false}, {"viewer", true}, {"focus", "button: Abrir"}}));
  press("Escape");
  auto second = run(open);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["viewer"], false);
  EXPECT_EQ(focus_after_wait("button: Abrir imagen"), "button: Abrir imagen");
}

// The page's helpers after kFocus: a chat row by its name, the control after another.
constexpr const char* kMenuHelpers = R"js(
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name").textContent === name);
  // The control after `node` in the order Tab follows, as the page lays it out now.
  const after = (node) => {
    // The next stop of Tab after `node`, which may itself be no stop (a row's "⋯").
    const all = [...document.querySelectorAll("button, input, select, textarea, summary, a[href], [tabindex]")]
        .filter((n) => n === node || (!n.disabled && n.tabIndex >= 0 && n.getClientRects().length > 0 && getComputedStyle(n).visibility === "visible"));
    return named(all[all.indexOf(node) + 1]);
  };
)js";

// The chat list's menus, the chat's own menus and the search boxes, at a small laptop's size and a
// large screen's (the screen holds the larger): the list's menus take the keys of the page's other
// menus, a row's "⋯" (no stop of Tab: the row is) opens its menu and out of a menu Tab goes on past
// its button, and the search boxes
// show the focus ring of the other controls.
class ChatMenuKeysWindowTest : public KeyboardFocusWindowTest {
 protected:
  ChatMenuKeysWindowTest() : KeyboardFocusWindowTest("1920x1080x24") {}

  void SetUp() override {
    KeyboardFocusWindowTest::SetUp();
    seed_store({notes_chat(3), question_and_answer("c2", "Receta de pan", "¿Cuánta harina?", "Medio kilo.")});
  }

  // The focus and the open menus once the page shows `expected`, else what it shows after the wait
  // and what it saw meanwhile.
  json menu_state_after_wait(const json& expected) {
    auto shown = run(std::string(kMenuHelpers) + R"js(
      const read = () => ({focus: focused(), open: [...document.querySelectorAll("[role=menu]")].filter((m) => m.checkVisibility())
                                                        .map((m) => m.querySelector("[role^=menuitem]")?.textContent.trim() ?? "")});
      const want = JSON.stringify()js" + expected.dump() + R"js();
      const started = Date.now();
      while (JSON.stringify(read()) !== want && Date.now() - started < 10000) await new Promise((resolve) => setTimeout(resolve, 20));
      const now = read(); const log = seen(); if (JSON.stringify(now) !== want) now.seen = log; return now;
    )js", 30s);
    return shown ? *shown : json("no answer");
  }

  // Starts the program and puts its first start's tour and animation aside.
  void start_past_the_openings() {
    start();
    ASSERT_TRUE(run(R"js(
      await putTourAside();
      document.querySelector(".startup-layer button")?.click();
      await until(() => !document.querySelector(".startup-layer"), "the start-up animation put aside");
      return true;
    )js"));
  }

  const std::vector<WindowSize> sizes_ = {{1024, 700}, {1920, 1080}};
};


TEST_F(ChatMenuKeysWindowTest, TheChatListsMenusFollowTheKeysOfTheOtherMenus) {
  start_past_the_openings();
  for (const WindowSize& size : sizes_) {
    SCOPED_TRACE(size.name());
    resize(size.width, size.height);
    // Each run of keys starts with the focus on a control of the list (a page script answers its
    // name and what comes after it).
    struct Step {
      std::string key;
      std::vector<std::string> held;
      json expected;  // {focus, open: the first item of each open menu}
    };
    struct Run {
      std::string name;
      std::string start;
      std::vector<Step> steps;
    };
    const std::string options = "button: Opciones de la conversación Notas largas";
    const json none = json::array();
    const json options_open = {"Abrir al lado"};
    const json sort_open = {"Más recientes"};
    auto places = run(std::string(kMenuHelpers) + R"js(
      const notes = row("Notas largas");
      const sort = [...document.querySelectorAll(".section-filter")].find((b) => b.getAttribute("aria-label").endsWith("Recientes"));
      return {afterRow: after(notes.querySelector(".conversation-select")), afterSort: after(sort)};
    )js");
    ASSERT_TRUE(places);
    const std::string focus_row = "row('Notas largas').querySelector('.conversation-select').focus(); seen(); return true;";
    const std::vector<Run> runs = {
        {"the row's ⋯",
         "row('Notas largas').querySelector('.conversation-options').focus(); seen(); return true;",
         {{"Return", {}, {{"focus", "button: Abrir en ventana nueva"}, {"open", options_open}}},
          {"Down", {}, {{"focus", "button: Cambiar nombre"}, {"open", options_open}}},
          {"Up", {}, {{"focus", "button: Abrir en ventana nueva"}, {"open", options_open}}},
          {"End", {}, {{"focus", "button: Eliminar"}, {"open", options_open}}},
          {"Escape", {}, {{"focus", options}, {"open", none}}},
          {"Down", {}, {{"focus", "button: Abrir en ventana nueva"}, {"open", options_open}}},
          // The "⋯" is no stop of Tab: the focus stays in the list, on its stop, the row.
          {"Tab", {}, {{"focus", "button: Notas largas"}, {"open", none}}}}},
        {"Shift+F10 on a row",
         focus_row,
         {{"F10", {"Shift_L"}, {{"focus", "button: Abrir en ventana nueva"}, {"open", options_open}}},
          {"Down", {}, {{"focus", "button: Cambiar nombre"}, {"open", options_open}}},
          {"Escape", {}, {{"focus", "button: Notas largas"}, {"open", none}}}}},
        {"the Menu key on a row",
         focus_row,
         {{"Menu", {}, {{"focus", "button: Abrir en ventana nueva"}, {"open", options_open}}},
          {"Tab", {}, {{"focus", (*places)["afterRow"]}, {"open", none}}}}},
        {"\"Ordenar chats\"",
         "[...document.querySelectorAll('.section-filter')].find((b) => b.getAttribute('aria-label').endsWith('Recientes')).focus(); seen(); return true;",
         {{"Return", {}, {{"focus", "button: Más recientes"}, {"open", sort_open}}},
          {"Down", {}, {{"focus", "button: Más antiguos"}, {"open", sort_open}}},
          {"Escape", {}, {{"focus", "button: Ordenar chats · Recientes"}, {"open", none}}},
          {"Down", {}, {{"focus", "button: Más recientes"}, {"open", sort_open}}},
          {"Tab", {}, {{"focus", (*places)["afterSort"]}, {"open", none}}}}},
    };
    // The pixels of the row's "⋯" that differ from its box's commonest colour: its dots, where it
    // is drawn.
    const auto options_dots = [&]() -> int {
      auto box = run(std::string(kMenuHelpers) + R"js(
        await twoFrames(); await twoFrames();
        const r = row("Notas largas").querySelector(".conversation-options").getBoundingClientRect();
        return [Math.round(r.left) + 3, Math.round(r.top) + 3, Math.round(r.width) - 6, Math.round(r.height) - 6];
      )js");
      if (!box) return -1;
      auto area = screen_area(x_.display(), (*box)[0].get<int>(), (*box)[1].get<int>(), (*box)[2].get<int>(), (*box)[3].get<int>());
      if (!area) return -1;
      std::map<unsigned long, int> counts;
      for (unsigned long colour : area->rgb) ++counts[colour];
      const unsigned long ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
      int dots = 0;
      for (unsigned long colour : area->rgb) {
        int difference = 0;
        for (int shift : {0, 8, 16}) {
          difference += std::abs(static_cast<int>((colour >> shift) & 0xff) - static_cast<int>((ground >> shift) & 0xff));
        }
        if (difference > 60) ++dots;
      }
      return dots;
    };
    // Unseen while neither its row nor itself has the focus, nor the pointer is on the row.
    ASSERT_TRUE(run("document.querySelector('.new-chat').focus(); return true;"));
    EXPECT_EQ(options_dots(), 0);
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      ASSERT_TRUE(run(kMenuHelpers + r.start));
      const bool first = &r == runs.data();
      bool shot = false;
      for (const Step& step : r.steps) {
        SCOPED_TRACE(step.key);
        press(step.key, step.held);
        EXPECT_EQ(menu_state_after_wait(step.expected), step.expected) << r.name << ", " << step.key;
        // Drawn while its row holds the focus.
        if (first && &step == r.steps.data()) {
          EXPECT_GT(options_dots(), 2);
        }
        if (step.key == "Down" && !shot) {
          shot = true;
          screenshot("chat-list-menu-keys-" + std::to_string(&r - runs.data()) + "-" + size.name() + ".png");
        }
      }
    }
  }
}

// Tab out of a chat's own menu, opened and entered with the keys, closes it and goes on to the
// control after its button, which shows the focus ring.
TEST_F(ChatMenuKeysWindowTest, TabLeavesAChatMenuForTheControlAfterItsButton) {
  start_past_the_openings();
  struct Case {
    std::string name;
    std::string button;  // a page expression: the menu's button
  };
  const std::vector<Case> cases = {
      {"a message's \"Más opciones\"", "[...document.querySelectorAll('.messages button[aria-label=\"Más opciones\"]')].at(-1)"},
      {"the composer's \"Adjuntar archivos\"", "document.querySelector('.attach-button')"},
  };
  for (const WindowSize& size : sizes_) {
    SCOPED_TRACE(size.name());
    resize(size.width, size.height);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto next = run(std::string(kMenuHelpers) + "const button = await ready(() => " + c.button + ", 'the button');" + R"js(
        button.focus(); seen();
        return {button: focused(), next: after(button)};
      )js");
      ASSERT_TRUE(next);
      press("Return");
      press("Down");
      ASSERT_TRUE(run("await saw('key ArrowDown'); return true;"));
      press("Tab");
      auto shown = run(R"js(
        await saw("key Tab");
        await twoFrames();
        const node = document.activeElement;
        const open = [...document.querySelectorAll("[role=menu]")].filter((m) => m.checkVisibility()).length;
        return {focus: focused(), ring: node !== document.body && node.matches(":focus-visible"), open, seen: seen()};
      )js");
      ASSERT_TRUE(shown);
      EXPECT_EQ((*shown)["focus"], (*next)["next"]) << shown->dump();
      EXPECT_EQ((*shown)["ring"], true) << shown->dump();
      EXPECT_EQ((*shown)["open"], 0) << shown->dump();
    }
    screenshot("chat-menu-tab-out-" + size.name() + ".png");
  }
}

// What the screen shows around a control's box as a ring: of the pixels in the band just outside
// the box, the share that changed between `before` and `after` (the same rectangle, `margin` wider
// than the box on each side), and their mean colour after.
struct Ring {
  double share = 0;
  unsigned long colour = 0;
};

Ring ring_between(const ScreenArea& before, const ScreenArea& after, int margin, int band) {
  long changed = 0;
  long total = 0;
  long sums[3] = {0, 0, 0};
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const int outside = std::max({margin - x, margin - y, x - (after.width - 1 - margin), y - (after.height - 1 - margin)});
      if (outside < 1 || outside > band) continue;
      ++total;
      const unsigned long a = before.at(x, y);
      const unsigned long b = after.at(x, y);
      int difference = 0;
      for (int shift : {0, 8, 16}) difference += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
      if (difference < 40) continue;
      ++changed;
      for (int c = 0; c < 3; ++c) sums[c] += static_cast<long>((b >> (16 - 8 * c)) & 0xff);
    }
  }
  Ring ring;
  if (total > 0) ring.share = static_cast<double>(changed) / static_cast<double>(total);
  if (changed > 0) {
    for (int c = 0; c < 3; ++c) ring.colour = (ring.colour << 8) | static_cast<unsigned long>(sums[c] / changed);
  }
  return ring;
}

TEST_F(ChatMenuKeysWindowTest, TheSearchBoxesShowTheRingOfTheOtherControls) {
  start_past_the_openings();
  constexpr int kMargin = 6;
  constexpr int kBand = 4;
  // The screen around the box of the element `selector` (the box's page coordinates are the
  // screen's: the window sits at the screen's top left corner).
  const auto around = [&](const std::string& selector) -> std::optional<ScreenArea> {
    auto box = run("await twoFrames(); await twoFrames(); const r = document.querySelector(" + json(selector).dump() +
                   ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];");
    if (!box) return std::nullopt;
    return screen_area(x_.display(), (*box)[0].get<int>() - kMargin, (*box)[1].get<int>() - kMargin, (*box)[2].get<int>() + 2 * kMargin,
                       (*box)[3].get<int>() + 2 * kMargin);
  };
  struct Case {
    std::string name;
    std::string box;      // the element that draws the control's box
    std::string setup;    // a page script that shows the control, the focus elsewhere
    std::string key;      // the key that brings the focus to it, with Shift held when `back`
    bool back;
    std::string focused;  // what has the focus then
  };
  const std::vector<Case> cases = {
      {"\"Nuevo chat\"", ".new-chat", "document.querySelector('.sidebar-search').focus(); return true;", "Tab", false, "button: ＋ Nuevo chat"},
      {"\"Buscar chats\"", ".sidebar-search", "document.querySelector('.new-chat').focus(); return true;", "Tab", true, "input: Buscar chats"},
      {"\"Buscar en configuración\"", ".settings-search",
       "document.querySelector(\".rail-button[aria-label='Configuración']\").click();"
       "const box = await until(() => document.querySelector('.settings-search input'), 'the settings');"
       "await until(() => document.activeElement === box, 'the search box focused');"
       "document.querySelector('.settings-side nav button').focus(); return true;",
       "Tab", true, "input: Buscar en configuración"},
  };
  for (const WindowSize& size : sizes_) {
    SCOPED_TRACE(size.name());
    resize(size.width, size.height);
    std::optional<Ring> button_ring;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(run(c.setup));
      auto before = around(c.box);
      ASSERT_TRUE(before);
      press(c.key, c.back ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
      EXPECT_EQ(focus_after_wait(c.focused), c.focused);
      auto after = around(c.box);
      ASSERT_TRUE(after);
      const Ring ring = ring_between(*before, *after, kMargin, kBand);
      screenshot("focus-ring-" + std::to_string(&c - cases.data()) + "-" + size.name() + ".png");
      // A ring goes round the box: at least a third of the band just outside it changes.
      EXPECT_GT(ring.share, 0.33) << c.name << " shows no ring";
      if (!button_ring) {
        button_ring = ring;
        continue;
      }
      // In the colour of the button's.
      for (int shift : {0, 8, 16}) {
        const int here = static_cast<int>((ring.colour >> shift) & 0xff);
        const int there = static_cast<int>((button_ring->colour >> shift) & 0xff);
        EXPECT_LE(std::abs(here - there), 24) << std::hex << ring.colour << " against the button's " << button_ring->colour;
      }
    }
    press("Escape");
    ASSERT_TRUE(run("await until(() => !document.querySelector('.settings-dialog'), 'the settings closed'); return true;"));
  }
}

}  // namespace
}  // namespace kavro::testing
