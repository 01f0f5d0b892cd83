// The chat column as drawn in the real window under Xvfb: messages painted after every change of
// the column's width, the screen holding together from 1024 x 700 to 2560 x 1440 with the side
// panel open or closed, the position bar one thin row with plain tooltips, and the list's place
// while a first message is sent and after a turn ends.
#include "e2e/window_scene.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <unordered_map>

namespace kavro::testing {
namespace chat_layout_window {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kWaitForPage and kLayoutSettling:
// - `settled()` waits until the boxes of the chat screen stay the same for ten frames (a change of
//   layout has played out);
// - `openPanel()` / `closePanel()` show and hide the side panel with the heading's and the panel's
//   own buttons; `resized(w, h)` waits for the page to see the window's new size;
// - `type(text)` writes into the composer and presses Enter as a person does.
constexpr const char* kPageHelpers = R"(
  const settled = () => settledOn([".chat-column", ".messages", ".history", ".resource-panel", ".composer", ".composer-controls", ".position-bar"]);
  const openPanel = async () => {
    document.querySelector('.conversation-heading [title="Tareas de esta conversación"]').click();
    await until(() => document.querySelector(".chat-workspace.with-preview .resource-panel"), "the side panel");
    await settled();
  };
  const closePanel = async () => {
    document.querySelector('.resource-panel [title="Ocultar panel"]').click();
    await until(() => !document.querySelector(".chat-workspace.with-preview"), "the side panel to close");
    await settled();
  };
  const resized = async (width, height) => {
    await until(() => innerWidth === width && innerHeight === height, "the window's new size",
                () => innerWidth + " x " + innerHeight);
    await settled();
  };
  const type = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
)";

// After kPageHelpers: the part of each message in view, inside its edges (no border, no rounded
// corner), in the page's pixels; parts under 30 px high are left out.
constexpr const char* kMessagesInView = R"(
  const messagesInView = () => {
    const view = document.querySelector(".messages").getBoundingClientRect();
    return [...document.querySelectorAll(".messages article.message")].flatMap((node) => {
      const box = node.getBoundingClientRect();
      const top = Math.ceil(Math.max(box.top, view.top)) + 6;
      const bottom = Math.floor(Math.min(box.bottom, view.bottom)) - 6;
      const left = Math.ceil(box.left) + 8;
      const right = Math.floor(box.right) - 8;
      if (bottom - top < 30 || right - left < 30) return [];
      return [{id: node.id, x: left, y: top, width: right - left, height: bottom - top}];
    });
  };
)";

// After kPageHelpers: what is wrong with the chat screen as laid out now, one line each: the
// document scrolling sideways; a control, the composer, the position bar or the message list out
// of the window, overlapping another one or covered at its centre; a control's text cut or
// wrapped; a message list under 300 px; a position bar of more than one thin row; an empty chat's
// welcome outside its list.
constexpr const char* kLayoutFaults = R"JS(
  const layoutFaults = () => {
    const faults = [];
    const name = (node) => (node.getAttribute("aria-label") || node.title || node.textContent || node.className).trim().slice(0, 40);
    for (const node of [document.documentElement, document.body, document.querySelector(".shell"), document.querySelector(".main")]) {
      if (node.scrollWidth > node.clientWidth) faults.push(`${node.className || node.tagName} scrolls sideways: ${node.scrollWidth} > ${node.clientWidth}`);
    }
    if (document.documentElement.scrollWidth > innerWidth) faults.push("the document is wider than the window");
    const controls = [
      ...document.querySelectorAll(".conversation-heading button, .conversation-heading summary"),
      ...document.querySelectorAll(".new-chat-bar button"),
      ...document.querySelectorAll(".composer-controls button, .composer-controls select"),
      ...document.querySelectorAll(".composer button, .composer textarea"),
      ...document.querySelectorAll(".resource-panel .resource-strip button, .resource-panel .resource-controls button"),
    ].filter((node) => node.getClientRects().length > 0 && !node.closest("details:not([open]) > :not(summary)"));
    const regions = [".conversation-heading", ".messages", ".position-bar", ".composer", ".composer-controls", ".resource-panel"]
      .map((selector) => document.querySelector(selector)).filter((node) => node);
    const inside = (box) => box.left >= -0.5 && box.top >= -0.5 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5;
    for (const node of [...regions, ...controls]) {
      const box = node.getBoundingClientRect();
      if (!inside(box)) faults.push(`${name(node)} leaves the window: ${JSON.stringify(box)}`);
    }
    for (const node of controls) {
      const box = node.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!hit || !(node === hit || node.contains(hit) || (node.tagName === "SELECT" && hit.contains(node)))) {
        faults.push(`${name(node)} is covered at its centre by ${hit ? hit.className || hit.tagName : "nothing"}`);
      }
      if (node.tagName === "BUTTON" && node.scrollWidth > node.clientWidth + 1) faults.push(`${name(node)} has its text cut`);
      const text = [...node.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim());
      if (text.length > 0) {
        const range = document.createRange();
        range.setStartBefore(text[0]);
        range.setEndAfter(text[text.length - 1]);
        const lines = new Set([...range.getClientRects()].filter((part) => part.width > 0).map((part) => Math.round(part.top)));
        if (lines.size > 1) faults.push(`${name(node)} wraps to ${lines.size} lines`);
      }
    }
    const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
    const boxes = [...regions, ...controls];
    for (let i = 0; i < boxes.length; i += 1) {
      for (let j = i + 1; j < boxes.length; j += 1) {
        if (boxes[i].contains(boxes[j]) || boxes[j].contains(boxes[i])) continue;
        if (overlap(boxes[i].getBoundingClientRect(), boxes[j].getBoundingClientRect())) faults.push(`${name(boxes[i])} overlaps ${name(boxes[j])}`);
      }
    }
    const list = document.querySelector(".messages").getBoundingClientRect();
    if (list.height < 300) faults.push(`the message list is ${Math.round(list.height)} px tall`);
    const bar = document.querySelector(".position-bar");
    if (bar) {
      const box = bar.getBoundingClientRect();
      if (box.height > 16) faults.push(`the position bar is ${box.height} px tall`);
      const rows = new Set([...bar.querySelectorAll("button")].map((mark) => Math.round(mark.getBoundingClientRect().top)));
      if (rows.size > 1) faults.push(`the position bar has ${rows.size} rows`);
    }
    for (const node of document.querySelectorAll(".welcome-kind, .welcome h2, .welcome p, .welcome-suggestions button")) {
      const box = node.getBoundingClientRect();
      if (box.top < list.top - 0.5 || box.bottom > list.bottom + 0.5) faults.push(`the welcome's ${name(node)} is outside its list`);
    }
    return faults;
  };
)JS";

constexpr int kLongChat = 2'000;

std::string user_text(int n) { return fmt::format("Pregunta {}: ¿cómo evolucionan las ventas de la región {}?", n, n % 7); }

std::string assistant_text(int n) {
  return fmt::format("## Resumen {0}\n\nLas ventas de la región {1} crecen de forma **estable** y el margen se mantiene; "
                     "conviene revisar `costes` y plazos antes del cierre.\n\n- Primer punto con detalle\n"
                     "- Segundo punto con [la fuente](https://example.org/{0})\n",
                     n, n % 7);
}

records::Conversation chat_of(std::string id, std::string name, int messages) {
  records::Conversation chat;
  chat.id = std::move(id);
  chat.name = std::move(name);
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (int m = 0; m < messages; ++m) {
    const bool user = m % 2 == 0;
    chat.messages.emplace_back(
        json{{"role", user ? "user" : "assistant"}, {"status", "COMPLETED"}, {"content", user ? user_text(m) : assistant_text(m)}});
  }
  return chat;
}

// Whether a rectangle of the screen holds drawn text: enough pixels far from its most common colour.
bool shows_text(const ScreenArea& area) {
  std::unordered_map<unsigned long, int> counts;
  for (unsigned long colour : area.rgb) ++counts[colour];
  unsigned long background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      most = count;
      background = colour;
    }
  }
  const auto distance = [](unsigned long a, unsigned long b) {
    int total = 0;
    for (int shift : {0, 8, 16}) total += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return total;
  };
  int apart = 0;
  for (unsigned long colour : area.rgb) apart += distance(colour, background) > 120 ? 1 : 0;
  return apart >= 40;
}

class ChatLayoutWindowTest : public WindowSceneTest {
 protected:
  ChatLayoutWindowTest() : WindowSceneTest("2600x1500x24") {}

  std::unique_ptr<AppProcess> start() {
    auto app = std::make_unique<AppProcess>(
        x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
    if (!app->wait_ready(60s)) return nullptr;
    return app;
  }

  // Runs `body` after the page's helpers; its value, or a failure with the page's error.
  json run(AppProcess& app, const std::string& body, std::chrono::seconds limit = 90s) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + kLayoutSettling + kPageHelpers + kMessagesInView + kLayoutFaults + body, limit);
    if (!answer) {
      ADD_FAILURE() << "no answer from the page";
      return json();
    }
    if (!answer->contains("ok")) ADD_FAILURE() << answer->dump();
    return answer->value("ok", json());
  }

  // Resizes the program's window and waits until its page has laid itself out at that size.
  void resize(AppProcess& app, int width, int height) {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    run(app, fmt::format("await resized({}, {}); return true;", width, height));
  }

  // The messages of `areas` (from messagesInView) that never show text on the screen.
  std::vector<std::string> unpainted(const json& areas) {
    auto window = find_window(x_.display(), "KAVRO");
    if (!window) return {"no window"};
    std::vector<json> left(areas.begin(), areas.end());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
      std::erase_if(left, [&](const json& part) {
        auto area = screen_area(x_.display(), window->x + part["x"].get<int>(), window->y + part["y"].get<int>(),
                                part["width"].get<int>(), part["height"].get<int>());
        return area && shows_text(*area);
      });
      if (!left.empty()) std::this_thread::sleep_for(50ms);
    }
    std::vector<std::string> names;
    for (const json& part : left) names.push_back(part["id"].get<std::string>());
    return names;
  }

  // The messages in view, checked on the screen once the page reports them; `when` names the step.
  void expect_painted(AppProcess& app, const std::string& when) {
    const json areas = run(app, "return messagesInView();");
    ASSERT_TRUE(areas.is_array()) << when;
    EXPECT_GE(areas.size(), 2u) << when << ": too few messages in view";
    EXPECT_EQ(unpainted(areas), std::vector<std::string>{}) << when;
  }

  // The answer's closing link (from endInView) lies in the list's view at its bottom, and the screen
  // shows it there: its accent-coloured letters at its box.
  void expect_shown_at_end(const json& end, const std::string& what) {
    EXPECT_EQ(end.value("below", -1), 0) << what << ": " << end.dump();
    EXPECT_EQ(end.value("above", -1), 0) << what << ": " << end.dump();
    EXPECT_TRUE(end.value("atBottom", false)) << what << ": " << end.dump();
    ASSERT_TRUE(end.contains("link")) << what;
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    const json& link = end["link"];
    const auto accent = [](unsigned long colour) {
      const int red = static_cast<int>((colour >> 16) & 0xff), green = static_cast<int>((colour >> 8) & 0xff), blue = static_cast<int>(colour & 0xff);
      return green - red > 60 && blue - red > 60;
    };
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      auto area = screen_area(x_.display(), window->x + link["x"].get<int>(), window->y + link["y"].get<int>(), link["width"].get<int>(),
                              link["height"].get<int>());
      shown = area && std::count_if(area->rgb.begin(), area->rgb.end(), accent) >= 15;
      if (!shown) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << what << ": the screen does not show the answer's end at " << link.dump();
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
};

TEST_F(ChatLayoutWindowTest, EveryMessageInViewIsPaintedAfterTheColumnChangesWidth) {
  seed_store({chat_of("chat-corto", "Ventas", 12), chat_of("chat-largo", "Informe anual", kLongChat)});
  auto app = start();
  ASSERT_TRUE(app);
  run(*app, R"(
    await putTourAside();
    await until(() => document.querySelectorAll(".messages article.message").length >= 12, "the short chat");
    await settled();
    return true;
  )");
  resize(*app, 1280, 800);
  expect_painted(*app, "as the chat opens");

  run(*app, "await openPanel(); return true;");
  expect_painted(*app, "with the side panel open");
  screenshot("layout-painted-panel-open.png");
  run(*app, "await closePanel(); return true;");
  expect_painted(*app, "with the side panel closed");
  resize(*app, 1100, 760);
  expect_painted(*app, "after the window narrows");
  resize(*app, 1500, 900);
  expect_painted(*app, "after the window widens");

  // The long chat, its latest messages at the bottom, through the same changes.
  run(*app, fmt::format(R"(
    [...document.querySelectorAll(".conversation-row")].find((row) => row.textContent.includes("Informe anual")).querySelector(".conversation-select").click();
    await until(() => document.getElementById("message-{}"), "the long chat");
    await settled();
    return true;
  )", kLongChat - 1));
  run(*app, "await openPanel(); return true;");
  expect_painted(*app, "the long chat with the side panel open");
  run(*app, "await closePanel(); return true;");
  expect_painted(*app, "the long chat with the side panel closed");
  screenshot("layout-painted-long-chat.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(ChatLayoutWindowTest, TheChatScreenHoldsFromSmallToLargeWindowsWithThePanelOpenOrClosed) {
  seed_store({chat_of("chat-largo", "Informe anual", kLongChat)});
  auto app = start();
  ASSERT_TRUE(app);
  // The long chat: every mark of its position bar in one thin row, titled with plain text.
  const json bar = run(*app, fmt::format(R"(
    await putTourAside();
    await until(() => document.querySelectorAll(".position-bar button").length === {}, "every mark of the position bar");
    const marks = [...document.querySelectorAll(".position-bar button")];
    return {{user: marks[0].title, answer: marks[1].title, long: marks.filter((mark) => [...mark.title].length > 260).length}};
  )", kLongChat));
  EXPECT_EQ(bar["user"], user_text(0));
  EXPECT_EQ(bar["answer"], "Resumen 1 Las ventas de la región 1 crecen de forma estable y el margen se mantiene; conviene revisar "
                           "costes y plazos antes del cierre. Primer punto con detalle Segundo punto con la fuente");
  EXPECT_EQ(bar["long"], 0);

  const std::vector<std::pair<int, int>> sizes{{1024, 700}, {1600, 1000}, {2560, 1440}};
  for (const std::string chat : {"long", "empty"}) {
    if (chat == "empty") {
      run(*app, R"(
        document.querySelector(".new-chat").click();
        await until(() => document.querySelector(".welcome") && document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
        return true;
      )");
    }
    for (const auto& [width, height] : sizes) {
      resize(*app, width, height);
      for (const bool open : {false, true}) {
        const std::string state = fmt::format("{} chat at {} x {}, panel {}", chat, width, height, open ? "open" : "closed");
        const json faults = run(*app, std::string(open ? "await openPanel();" : "") + "await settled(); return layoutFaults();");
        EXPECT_EQ(faults, json::array()) << state;
        screenshot(fmt::format("layout-{}-{}x{}-panel-{}.png", chat, width, height, open ? "open" : "closed"));
        if (open) run(*app, "await closePanel(); return true;");
      }
    }
  }
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(ChatLayoutWindowTest, TheWelcomeStaysInPlaceAsTheFirstMessageGoesAndEachFinishedAnswerEndsInView) {
  const auto answer = [](const std::string& last) {
    std::string text = "## Resumen\n\n";
    for (int n = 0; n < 14; ++n) text += fmt::format("Párrafo {} del análisis con cifras, fuentes y una conclusión clara.\n\n", n);
    return peers::model_stream({peers::model_chunk({peers::text_part(text)}), peers::model_chunk({peers::text_part(last)}, "STOP", 400)});
  };
  fake_.peer().enqueue_matching("generate", peers::body_contains("Prepara el resumen del trimestre"),
                                answer("Fin de la [primera respuesta](https://example.org/primera)."));
  fake_.peer().enqueue_matching("generate", peers::body_contains("Ahora compáralo con el anterior"),
                                answer("Fin de la [segunda respuesta](https://example.org/segunda)."));
  seed_store({});
  auto app = start();
  ASSERT_TRUE(app);
  run(*app, "await putTourAside(); return true;");
  resize(*app, 1024, 700);

  // From the first Enter until the welcome goes, its top stays below the list's top at every frame;
  // once the answer has been typed out whole, its last line is in view.
  const char* kTurn = R"(
    // The turn is over and its answer, typed out, is drawn whole (no longer through the reveal).
    const finished = (text) => {
      const last = [...document.querySelectorAll(".messages article.message.assistant")].at(-1);
      return !document.querySelector(".pending-turn") && last && last.querySelector(".message-body").textContent.includes(text)
          && last.querySelector(".message-actions") && !last.querySelector(".streaming-markdown");
    };
    const lastWords = () => (document.querySelector(".alert")?.textContent ?? "") + " | " + document.querySelector(".messages").innerText.slice(-400);
    // Where the answer's closing link lies against the list's view, and its box in the page.
    const endInView = (text) => {
      const list = document.querySelector(".messages");
      const view = list.getBoundingClientRect();
      const link = [...document.querySelectorAll(".messages article.message.assistant .message-body a")].filter((node) => node.textContent === text).at(-1);
      const box = link.getBoundingClientRect();
      return {below: Math.max(0, Math.round(box.bottom - view.bottom)), above: Math.max(0, Math.round(view.top - box.top)),
              atBottom: list.scrollHeight - list.scrollTop - list.clientHeight < 2,
              link: {x: Math.ceil(box.left), y: Math.ceil(box.top), width: Math.floor(box.width), height: Math.floor(box.height)}};
    };
  )";
  const json first = run(*app, std::string(kTurn) + R"(
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector(".welcome") && document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    await settled();
    let highest = Infinity;
    let sampling = true;
    const sample = () => {
      const welcome = document.querySelector(".welcome");
      if (welcome) highest = Math.min(highest, welcome.getBoundingClientRect().top - document.querySelector(".messages").getBoundingClientRect().top);
      if (sampling) requestAnimationFrame(sample);
    };
    sample();
    type("Prepara el resumen del trimestre");
    await until(() => finished("Fin de la primera respuesta."), "the first answer", lastWords);
    sampling = false;
    await settled();
    return {welcomeAboveList: highest < -0.5, end: endInView("primera respuesta")};
  )", 120s);
  EXPECT_FALSE(first.value("welcomeAboveList", true));
  expect_shown_at_end(first.value("end", json()), "the first answer");
  screenshot("layout-first-answer.png");

  const json second = run(*app, std::string(kTurn) + R"(
    type("Ahora compáralo con el anterior");
    await until(() => finished("Fin de la segunda respuesta."), "the second answer", lastWords);
    await settled();
    return endInView("segunda respuesta");
  )", 120s);
  expect_shown_at_end(second, "the second answer");
  screenshot("layout-second-answer.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

}  // namespace chat_layout_window
}  // namespace kavro::testing
