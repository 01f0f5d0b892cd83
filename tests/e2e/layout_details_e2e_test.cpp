// Small parts of the window as drawn under Xvfb: a user message's "⋯" menu inside the column, a
// sent file's size inside its bubble, a table's cards with their labels in one line, the schedule
// form's own error inside the panel's view, the connection card naming the sign-in step once and
// leaving the chat its room; the panel's width handle dragged with the mouse, and "09" typed on the
// keyboard into the first run's hour and day.
#include "computer/x11_desktop.hpp"
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <thread>

namespace kavro::testing {
namespace layout_details_window {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kWaitForPage and kLayoutSettling:
// - `settled()` waits until the boxes of the chat screen stay the same for ten frames;
// - `resized(w, h)` waits for the page to see the window's new size;
// - `box(node)` is a node's box in whole pixels; `inside(inner, outer)` whether one box holds another;
// - `panelShown(open)` shows or hides the side panel with the heading's and the panel's buttons;
// - `menuItem(menu, item)` chooses a top menu's item; `showInList(node)` scrolls the messages to a node.
constexpr const char* kPageHelpers = R"JS(
  const settled = () => settledOn([".chat-column", ".messages", ".resource-panel", ".resource-body", ".composer", ".connection-card"]);
  const resized = async (width, height) => {
    await until(() => innerWidth === width && innerHeight === height, "the window's new size", () => innerWidth + " x " + innerHeight);
    await settled();
  };
  const box = (node) => { const r = node.getBoundingClientRect();
    return {left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom)}; };
  const inside = (inner, outer) => inner.left >= outer.left - 1 && inner.top >= outer.top - 1 &&
      inner.right <= outer.right + 1 && inner.bottom <= outer.bottom + 1;
  const panelShown = async (open) => {
    if (open === !!document.querySelector(".chat-workspace.with-preview")) return;
    if (open) document.querySelector('.conversation-heading [title="Tareas de esta conversación"]').click();
    else document.querySelector('.resource-panel [title="Ocultar panel"]').click();
    await until(() => open === !!document.querySelector(".chat-workspace.with-preview .resource-panel"), "the side panel");
    await settled();
  };
  const menuItem = async (menu, item) => {
    const details = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === menu);
    details.querySelector("summary").click();
    await until(() => details.open, "menu " + menu);
    [...details.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === item).click();
  };
  // Scrolls the message list as the wheel does (the list stops following its end) to show `node`.
  const showInList = async (node) => {
    document.querySelector(".messages").dispatchEvent(new WheelEvent("wheel", {bubbles: true, deltaY: -100}));
    node.scrollIntoView({block: "center"});
    await settled();
  };
)JS";

// After kPageHelpers, in one state of the window: what is out of its place, one line each (the last
// user message's "⋯" menu outside the list's view, a sent file's size outside its chip or bubble or
// on two lines, the schedule form's own error outside the panel's view once "Crear tarea
// autorizada" is pressed), and the areas where the table's card labels are drawn when the table
// shows as cards (each from its cell's content edge to its value, one line high).
constexpr const char* kSmallParts = R"JS(
  const faults = [];
  const list = document.querySelector(".messages");
  const listBox = list.getBoundingClientRect();
  const view = {left: Math.round(listBox.left + list.clientLeft), top: Math.round(listBox.top + list.clientTop),
                right: Math.round(listBox.left + list.clientLeft + list.clientWidth), bottom: Math.round(listBox.top + list.clientTop + list.clientHeight)};

  const user = [...document.querySelectorAll(".messages article.message.user")].at(-1);
  await showInList(user);
  const more = user.querySelector(".message-more > button");
  more.click();
  const menu = await until(() => user.querySelector(".message-more-menu"), "the message's menu");
  await settled();
  if (!inside(box(menu), view)) faults.push(`the "⋯" menu ${JSON.stringify(box(menu))} leaves the list's view ${JSON.stringify(view)}`);
  if (list.scrollWidth > list.clientWidth) faults.push(`the list scrolls sideways: ${list.scrollWidth} > ${list.clientWidth}`);
  more.click();
  await until(() => !user.querySelector(".message-more-menu"), "the message's menu closed");

  for (const size of document.querySelectorAll(".messages .sent-attachment small")) {
    const chip = size.closest(".sent-attachment");
    const bubble = size.closest("article.message");
    if (!inside(box(size), box(chip))) faults.push(`the size "${size.textContent}" ${JSON.stringify(box(size))} leaves its chip ${JSON.stringify(box(chip))}`);
    if (!inside(box(size), box(bubble))) faults.push(`the size "${size.textContent}" ${JSON.stringify(box(size))} leaves its bubble ${JSON.stringify(box(bubble))}`);
    const text = document.createRange();
    text.selectNodeContents(size);
    const lines = new Set([...text.getClientRects()].filter((part) => part.width > 0).map((part) => Math.round(part.top))).size;
    if (lines !== 1) faults.push(`the size "${size.textContent}" takes ${lines} lines`);
  }

  let labels = null;
  const table = document.querySelector(".messages .markdown-table");
  if (getComputedStyle(table.querySelector("td")).display === "grid") {
    await showInList(table);
    labels = [...table.querySelectorAll("td")].map((cell) => {
      const style = getComputedStyle(cell);
      const value = cell.querySelector(".markdown-cell-value").getBoundingClientRect();
      const left = Math.ceil(cell.getBoundingClientRect().left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft));
      return {x: left, y: Math.ceil(value.top) + 2, width: Math.floor(value.left) - 4 - left, height: 12, label: cell.dataset.label};
    });
  }

  if (document.querySelector(".chat-workspace.with-preview")) {
    const tab = [...document.querySelectorAll(".resource-panel .resource-tab [role=tab]")].find((node) => node.textContent.includes("Programar tarea"));
    tab.click();
    const body = await until(() => document.querySelector(".resource-body:has(.schedule-form)"), "the schedule form");
    const create = [...body.querySelectorAll(".schedule-form button")].find((node) => node.textContent === "Crear tarea autorizada");
    create.scrollIntoView({block: "nearest"});
    await settled();
    create.click();
    const alert = await until(() => body.querySelector(".schedule-form [role=alert]"), "the form's error");
    await settled();
    const shown = {left: box(body).left, top: box(body).top, right: box(body).left + body.clientWidth, bottom: box(body).top + body.clientHeight};
    if (!inside(box(alert), shown)) faults.push(`the error "${alert.textContent}" ${JSON.stringify(box(alert))} lies outside the panel's view ${JSON.stringify(shown)}`);
  }
  return {faults, labels};
)JS";

constexpr std::pair<int, int> kSizes[] = {{1024, 700}, {1280, 800}, {1600, 1000}};

// A chat with a sent PDF, a wide table whose columns are aligned three ways (narrow columns show it
// as cards), and a short question of the person's at the end.
records::Conversation layout_chat() {
  records::Conversation chat;
  chat.id = "chat-informe";
  chat.name = "Informe";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  const json pdf{{"id", "adj-1"}, {"name", "acta-de-la-reunion-de-seguimiento.pdf"}, {"bytes", 569}, {"mime", "application/pdf"}};
  chat.messages.emplace_back(json{{"role", "user"}, {"status", "COMPLETED"}, {"content", "Resume el acta"}, {"attachments", json::array({pdf})}});
  chat.messages.emplace_back(json{{"role", "assistant"},
                                  {"status", "COMPLETED"},
                                  {"content", "Resumen por región:\n\n"
                                              "| Región | Ventas | Margen | Responsable |\n"
                                              "|:---|---:|:---:|---|\n"
                                              "| Norte | 1.240 | 18 % | Ana |\n"
                                              "| Sur | 980 | 15 % | Luis |\n"}});
  chat.messages.emplace_back(json{{"role", "user"}, {"status", "COMPLETED"}, {"content", "¿Y el centro?"}});
  chat.messages.emplace_back(json{{"role", "assistant"}, {"status", "COMPLETED"}, {"content", "El centro crece un 4 %."}});
  return chat;
}

// The first column of `area` that holds ink: a colour far from the area's most common one.
std::optional<int> first_ink_column(const ScreenArea& area) {
  std::map<unsigned long, int> counts;
  for (unsigned long colour : area.rgb) ++counts[colour];
  const unsigned long background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  const auto distance = [](unsigned long a, unsigned long b) {
    int total = 0;
    for (int shift : {0, 8, 16}) total += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return total;
  };
  for (int x = 0; x < area.width; ++x) {
    for (int y = 0; y < area.height; ++y) {
      if (distance(area.at(x, y), background) > 90) return x;
    }
  }
  return std::nullopt;
}

class LayoutDetailsWindowTest : public WindowSceneTest {
 protected:
  std::unique_ptr<AppProcess> start(std::map<std::string, std::string> environment) {
    auto app = std::make_unique<AppProcess>(x_.display(), home_.path(), std::vector<std::string>{}, std::move(environment));
    if (!app->wait_ready(60s)) return nullptr;
    return app;
  }

  // Runs `body` after the page's helpers; its value, or a failure with the page's error.
  json run(AppProcess& app, const std::string& body, std::chrono::seconds limit = 90s) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + kLayoutSettling + kPageHelpers + body, limit);
    if (!answer) {
      ADD_FAILURE() << "no answer from the page";
      return json::object();
    }
    if (!answer->contains("ok")) ADD_FAILURE() << answer->dump();
    return answer->value("ok", json::object());
  }

  void resize(AppProcess& app, int width, int height) {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    run(app, fmt::format("await resized({}, {}); return true;", width, height));
  }

  // Where each of `areas` (page pixels) shows its first ink on the screen, once it shows some.
  std::vector<int> ink_starts(const json& areas) {
    std::vector<int> starts;
    auto window = find_window(x_.display(), "KAVRO");
    if (!window) return starts;
    for (const json& part : areas) {
      std::optional<int> start;
      const auto deadline = std::chrono::steady_clock::now() + 15s;
      while (!start && std::chrono::steady_clock::now() < deadline) {
        auto area = screen_area(x_.display(), window->x + part["x"].get<int>(), window->y + part["y"].get<int>(), part["width"].get<int>(),
                                part["height"].get<int>());
        if (area) start = first_ink_column(*area);
        if (!start) std::this_thread::sleep_for(50ms);
      }
      starts.push_back(start.value_or(-1));
    }
    return starts;
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
};

TEST_F(LayoutDetailsWindowTest, MenusSizesCardLabelsAndTheFormsErrorStayInPlaceAtEverySize) {
  seed_store({layout_chat()});
  auto app = start(environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app);
  run(*app, R"JS(
    await putTourAside();
    await until(() => document.querySelectorAll(".messages article.message").length >= 4, "the chat");
    await menuItem("Archivo", "Programar tarea");
    await until(() => document.querySelector(".resource-body .schedule-form"), "the schedule form");
    await settled();
    return true;
  )JS");
  int card_states = 0;
  for (const auto& [width, height] : kSizes) {
    resize(*app, width, height);
    for (const bool open : {false, true}) {
      const std::string state = fmt::format("{} x {}, panel {}", width, height, open ? "open" : "closed");
      const json found = run(*app, fmt::format("await panelShown({});", open) + kSmallParts);
      EXPECT_EQ(found.value("faults", json()), json::array()) << state;
      // Every card label starts its line at the same place on the screen.
      if (found.contains("labels") && found["labels"].is_array()) {
        ++card_states;
        const std::vector<int> starts = ink_starts(found["labels"]);
        ASSERT_EQ(starts.size(), found["labels"].size()) << state;
        EXPECT_EQ(std::count(starts.begin(), starts.end(), -1), 0) << state << ": a label is not drawn " << found["labels"].dump();
        const auto [least, most] = std::minmax_element(starts.begin(), starts.end());
        EXPECT_LE(*most - *least, 3) << state << ": the labels start at " << json(starts).dump() << " in " << found["labels"].dump();
        screenshot(fmt::format("layout-details-cards-{}x{}-panel-{}.png", width, height, open ? "open" : "closed"));
      } else {
        screenshot(fmt::format("layout-details-{}x{}-panel-{}.png", width, height, open ? "open" : "closed"));
      }
    }
  }
  EXPECT_GE(card_states, 2) << "the table never showed as cards";
  // The menu as the person sees it at the smallest size, the panel open.
  resize(*app, 1024, 700);
  run(*app, R"JS(
    await panelShown(true);
    const user = [...document.querySelectorAll(".messages article.message.user")].at(-1);
    await showInList(user);
    user.querySelector(".message-more > button").click();
    await until(() => user.querySelector(".message-more-menu"), "the message's menu");
    await settled();
    return true;
  )JS");
  screenshot("layout-details-message-menu-1024x700.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(LayoutDetailsWindowTest, WithoutCredentialsTheConnectionCardSaysHowToSignInOnceAndLeavesTheChatItsRoom) {
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = false;
  fs::create_directories(home_.path() / ".kavro/private-r8");
  write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  // The person has not signed in on this computer.
  auto variables = environment(json::object(), fake_.host_map_entries());
  variables["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "not-signed-in.json").string();
  auto app = start(variables);
  ASSERT_TRUE(app);
  run(*app, R"JS(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector(".welcome") && document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    const card = await until(() => document.querySelector(".connection-card"), "the connection card");
    [...card.querySelectorAll("button")].find((node) => node.textContent === "Aceptar y conectar Google Cloud").click();
    await until(() => card.querySelector("[role=alert]"), "the card to say why");
    await settled();
    return true;
  )JS");
  for (const auto& [width, height] : kSizes) {
    resize(*app, width, height);
    for (const bool open : {false, true}) {
      const std::string state = fmt::format("{} x {}, panel {}", width, height, open ? "open" : "closed");
      const json found = run(*app, fmt::format("await panelShown({});", open) + R"JS(
        const card = document.querySelector(".connection-card");
        return {failure: card.querySelector("[role=alert]").textContent,
                signIn: card.innerText.split("gcloud auth application-default login").length - 1,
                list: Math.round(document.querySelector(".messages").getBoundingClientRect().height)};
      )JS");
      EXPECT_EQ(found.value("failure", ""), "Inicia sesión una vez con gcloud auth application-default login") << state;
      EXPECT_EQ(found.value("signIn", 0), 1) << state << ": the card names the sign-in step more than once";
      // The window's usual size, the panel closed: the messages keep the 300 px that the chat
      // screen's own layout checks ask of them.
      if (width == 1280 && !open) {
        EXPECT_GE(found.value("list", 0), 300) << state << ": the card leaves the messages too little room";
      }
      screenshot(fmt::format("layout-details-connection-{}x{}-panel-{}.png", width, height, open ? "open" : "closed"));
    }
  }
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(LayoutDetailsWindowTest, DraggingThePanelsWidthHandleWithTheMouseSelectsNoText) {
  seed_store({layout_chat()});
  auto app = start(environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app);
  run(*app, R"JS(
    await putTourAside();
    await until(() => document.querySelectorAll(".messages article.message").length >= 4, "the chat");
    return true;
  )JS");
  resize(*app, 1280, 800);
  const json handle = run(*app, R"JS(
    await panelShown(true);
    getSelection().removeAllRanges();
    const handle = document.querySelector(".resource-resize").getBoundingClientRect();
    return {x: Math.round(handle.left + handle.width / 2), y: Math.round(handle.top + handle.height / 2),
            width: Math.round(document.querySelector(".resource-panel").getBoundingClientRect().width)};
  )JS");
  ASSERT_TRUE(handle.contains("x")) << handle.dump();
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  const int x = window->x + handle["x"].get<int>();
  const int y = window->y + handle["y"].get<int>();

  // Pressed on the handle, moved 150 px to the left over the chat's text, released.
  auto desktop = computer::open_x11_desktop(computer::x11_display(x_.display()));
  desktop->place_pointer({x, y});
  const computer::ButtonEvent press{computer::PointerButton::left, true};
  const computer::ButtonEvent release{computer::PointerButton::left, false};
  desktop->send_buttons(std::span(&press, 1));
  for (int step = 1; step <= 15; ++step) desktop->place_pointer({x - 10 * step, y - 4 * step});
  desktop->send_buttons(std::span(&release, 1));

  const json dragged = run(*app, fmt::format(R"JS(
    await until(() => document.querySelector(".resource-panel").getBoundingClientRect().width >= {} + 100, "the wider panel",
                () => document.querySelector(".resource-panel").getBoundingClientRect().width);
    await settled();
    return {{selected: getSelection().toString(), kind: getSelection().type}};
  )JS", handle["width"].get<int>()));
  EXPECT_EQ(dragged.value("selected", "?"), "");
  EXPECT_NE(dragged.value("kind", ""), "Range");
  screenshot("layout-details-panel-dragged.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(LayoutDetailsWindowTest, ZeroNineTypedOnTheFirstRunsHourOrDayChoosesNine) {
  seed_store({layout_chat()});
  auto app = start(environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app);
  run(*app, R"JS(
    await putTourAside();
    await until(() => document.querySelectorAll(".messages article.message").length >= 4, "the chat");
    await menuItem("Archivo", "Programar tarea");
    await until(() => document.querySelector(".resource-body .schedule-form"), "the schedule form");
    return true;
  )JS");
  resize(*app, 1280, 800);
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  auto desktop = computer::open_x11_desktop(computer::x11_display(x_.display()));
  // The keys go to the window under the pointer.
  desktop->place_pointer({window->x + window->width / 2, window->y + window->height / 2});
  for (const std::string part : {"Hora", "Día"}) {
    const std::string choice = fmt::format(R"(document.querySelector('.schedule-first select[aria-label="{}"]'))", part);
    run(*app, fmt::format("const choice = {}; choice.scrollIntoView({{block: 'nearest'}}); choice.focus(); await until(() => document.activeElement === choice, 'the focus'); return true;", choice));
    desktop->type_characters(U"09");
    const json chosen = run(*app, fmt::format(R"JS(
      const choice = {};
      const started = Date.now();
      await until(() => choice.value === "9" || Date.now() - started > 30000, "the choice");
      await settled();
      return {{value: choice.value, shown: choice.selectedOptions[0]?.textContent ?? ""}};
    )JS", choice));
    EXPECT_EQ(chosen.value("value", "?"), "9") << part << ": " << chosen.dump();
    EXPECT_EQ(chosen.value("shown", "?"), "9") << part << ": " << chosen.dump();
  }
  screenshot("layout-details-first-run-typed.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

}  // namespace layout_details_window
}  // namespace kavro::testing
