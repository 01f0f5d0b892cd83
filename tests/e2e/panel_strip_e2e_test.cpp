// Eight tabs in the side panel's strip, in the real window at a small laptop's size and a large
// screen's, pressed and typed into through XTest as a person's hand does: names that start the same
// show what tells them apart, nothing is drawn over the panel's tools, hidden tabs are a press of an
// arrow away on either side, and Delete, Ctrl+W and the tab's "⋯" menu close a tab by the keys,
// the focus going on to the tab in its place.
#include "e2e/hand_scene.hpp"

#include "common/digest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Four yearly reports whose names differ only in the year.
const std::vector<std::string> kReports = {"Relatório de vendas 2021.md", "Relatório de vendas 2022.md", "Relatório de vendas 2023.md",
                                           "Relatório de vendas 2024.md"};

// A chat whose answers each delivered one of kReports as a verified Markdown file.
records::Conversation yearly_reports_chat() {
  records::Conversation chat;
  chat.id = "r4";
  chat.name = "Vendas";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (const std::string& title : kReports) {
    const std::string report = "# " + title + "\n\nVendas do ano.\n";
    chat.messages.emplace_back(json{{"role", "user"}, {"content", "Faça o relatório de " + title}});
    chat.messages.emplace_back(json{{"role", "assistant"},
                                    {"content", "Aqui está o relatório."},
                                    {"artifact_content", report},
                                    {"generated_artifact",
                                     {{"status", "FILE_CREATED_AND_READBACK_VERIFIED"},
                                      {"sha256", common::sha256_hex(report)},
                                      {"title", title}}}});
  }
  return chat;
}

// The page's look at the strip once it has settled, as boxes on the screen. `faults`: a tool or an
// arrow with something drawn over it or over the tabs' row, a tab's visible part under one of
// them, a name outside its tab or under its "×", a split name whose end (what tells it apart) is
// cut, the shown tab out of view (unless the arrows took the row away from it), an arrow whose state
// says other than what is hidden past its end.
// `whole`: the names of the tabs wholly in view; `told`: what each tab wholly in view shows whole
// of a split name; `arrows`: each arrow "live", "off" or "none".
constexpr const char* kEightTabsLook = R"js(
  const mainPanel = () => document.querySelector(".resource-panel:not(.secondary)");
  const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const named = (node) => node?.getAttribute?.("aria-label") ?? node?.title ?? node?.className ?? String(node);
  const arrowState = (side) => {
    const arrow = mainPanel().querySelector(`.resource-strip-arrow.${side}`);
    return !arrow ? "none" : arrow.disabled ? "off" : "live";
  };
  const stripLook = async (shownInView = true) => {
    await settledOn([".resource-panel:not(.secondary) [role=tablist]", ".resource-tab.current", ".resource-panel:not(.secondary)"]);
    const panel = mainPanel();
    const list = panel.querySelector("[role=tablist]");
    const view = list.getBoundingClientRect();
    const faults = [];
    const tools = [...panel.querySelectorAll(".resource-strip-tools button, .resource-strip-arrow")];
    for (const tool of tools) {
      const box = tool.getBoundingClientRect();
      const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
      if (!tool.contains(hit)) faults.push(`${named(tool)} covered by ${named(hit)}`);
      if (overlaps(box, view)) faults.push(`${named(tool)} over the tabs' row`);
    }
    if (panel.querySelector(".resource-strip").getBoundingClientRect().right > panel.getBoundingClientRect().right + 0.5) faults.push("the strip past the panel");
    const tabs = [...list.querySelectorAll(".resource-tab")];
    const whole = [];
    const told = [];
    let hiddenBefore = false;
    let hiddenAfter = false;
    tabs.forEach((tab, i) => {
      const box = tab.getBoundingClientRect();
      const title = tab.querySelector("[role=tab]").title;
      if (box.left < view.left - 0.5) hiddenBefore = true;
      if (box.right > view.right + 0.5) hiddenAfter = true;
      const seen = {left: Math.max(box.left, view.left), right: Math.min(box.right, view.right), top: box.top, bottom: box.bottom};
      if (seen.right > seen.left) {
        for (const tool of tools) if (overlaps(seen, tool.getBoundingClientRect())) faults.push(`${title} under ${named(tool)}`);
        const middle = document.elementFromPoint((seen.left + seen.right) / 2, (box.top + box.bottom) / 2);
        if (!tab.contains(middle)) faults.push(`${title} covered by ${named(middle)}`);
      }
      if (box.left < view.left - 0.5 || box.right > view.right + 0.5) return;
      whole.push(title);
      const button = tab.querySelector("[role=tab]").getBoundingClientRect();
      const close = tab.querySelector(".resource-tab-close").getBoundingClientRect();
      const name = tab.querySelector(".resource-tab-name").getBoundingClientRect();
      if (name.left < button.left - 0.5 || name.right > button.right + 0.5) faults.push(`the name of ${title} outside its tab`);
      if (name.right > close.left + 0.5) faults.push(`the name of ${title} under its ×`);
      const tail = tab.querySelector(".resource-tab-tail");
      if (tail) {
        // Cut by a fraction of a pixel is cut too: the ellipsis takes the place of its last letters.
        const range = document.createRange();
        range.selectNodeContents(tail);
        if (range.getBoundingClientRect().width > tail.getBoundingClientRect().width + 0.01) faults.push(`the end of ${title} cut`);
        else told.push(tail.textContent);
      }
    });
    const shown = panel.querySelector(".resource-tab.current").getBoundingClientRect();
    if (shownInView && (shown.left < view.left - 0.5 || shown.right > view.right + 0.5)) faults.push("the shown tab out of view");
    const arrows = {before: arrowState("before"), after: arrowState("after")};
    const hidden = hiddenBefore || hiddenAfter;
    if (hidden && arrows.before !== (hiddenBefore ? "live" : "off")) faults.push(`the arrow before ${arrows.before} with tabs hidden before: ${hiddenBefore}`);
    if (hidden && arrows.after !== (hiddenAfter ? "live" : "off")) faults.push(`the arrow after ${arrows.after} with tabs hidden after: ${hiddenAfter}`);
    if (!hidden && (arrows.before !== "none" || arrows.after !== "none")) faults.push("arrows with no tab hidden");
    return {faults, whole, told, arrows, count: tabs.length};
  };
  // As until, for a test that waits itself (each look waits for the layout to settle).
  const untilLooked = async (test, what, describe = () => "") => {
    const started = Date.now();
    for (;;) {
      const value = await test();
      if (value) return value;
      if (Date.now() - started > 60000) throw "timed out " + what + ": " + describe();
      await frames(1);
    }
  };
  const tabNamed = (name) => [...mainPanel().querySelectorAll(".resource-tab [role=tab]")].find((node) => node.title === name);
  const focusedTab = () => {
    const node = document.activeElement;
    return node?.getAttribute("role") === "tab" && node.closest(".resource-tab.current") ? node.title : null;
  };
)js";

class PanelStripWindowTest : public HandSceneTest {
 protected:
  PanelStripWindowTest() : HandSceneTest("1920x1080x24") {}

  // The strip's look; `shown_in_view` false once the arrows have taken the row away from the shown tab.
  json look(AppProcess& app, bool shown_in_view = true) {
    return page(app, std::string(kLayoutSettling) + kEightTabsLook + fmt::format("return await stripLook({});", shown_in_view));
  }
  json strip_page(AppProcess& app, const std::string& body) { return page(app, std::string(kLayoutSettling) + kEightTabsLook + body); }
  // Presses the element that the page script `element` finds with the strip's helpers.
  void press_at(AppProcess& app, const std::string& element, const std::string& what) {
    press(strip_page(app, fmt::format("return await target({}, {});", element, json(what).dump())));
  }

  // Turns the wheel over the chat's messages, a notch at a time and each let come to rest, until the
  // card of the report `index` is wholly in view, then presses its button.
  void press_card(AppProcess& app, std::size_t index) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    const std::string card = fmt::format(R"(document.querySelectorAll(".message.assistant .artifact-card .artifact-toggle")[{}])", index);
    const json point = strip_page(app, R"(const box = document.querySelector(".messages").getBoundingClientRect();
        return {x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)};)");
    hand_->place_pointer({window->x + point["x"].get<int>(), window->y + point["y"].get<int>()});
    for (int turned = 0; turned < 60; ++turned) {
      // "up", "down", or "in view".
      const json way = strip_page(app, fmt::format(R"(
        await settledOn([".messages"]);
        const list = document.querySelector(".messages").getBoundingClientRect();
        const box = {}.getBoundingClientRect();
        return box.top < list.top ? "up" : box.bottom > list.bottom ? "down" : "in view";)",
                                                   card));
      if (way == "in view") break;
      const auto wheel = way == "up" ? computer::PointerButton::wheel_up : computer::PointerButton::wheel_down;
      const computer::ButtonEvent notch[] = {{wheel, true}, {wheel, false}};
      hand_->send_buttons(notch);
    }
    press(strip_page(app, fmt::format("return await target({}, {}, false);", card, json(kReports[index]).dump())));
  }

  // In the large window: presses the card of each yearly report whose tab is not open, then the panel's own views that are not: eight tabs in all, the new
  // page's last.
  void open_eight_tabs(AppProcess& app) {
    sized(app, 1920, 1080);
    for (std::size_t index = 0; index < kReports.size(); ++index) {
      const std::string name = json(kReports[index]).dump();
      if (strip_page(app, fmt::format("return !!(mainPanel() && tabNamed({}));", name)) == true) continue;
      press_card(app, index);
      strip_page(app, fmt::format("return await until(() => !!(mainPanel() && tabNamed({})), {});", name, name));
    }
    const std::pair<const char*, const char*> views[] = {
        {R"(document.querySelector('.rail-button[data-tour="tasks"]'))", "Programar tarea"},
        {R"(document.querySelector('.rail-button[data-tour="plugins"]'))", "Complementos oficiales"},
        {R"(document.querySelector('.conversation-heading [title="Tareas de esta conversación"]'))", "Tareas"},
    };
    for (const auto& [opener, name] : views) {
      if (strip_page(app, fmt::format("return !!tabNamed({});", json(name).dump())) == true) continue;
      press(app, opener, name);
      strip_page(app, fmt::format("return await until(() => !!tabNamed({}), {});", json(name).dump(), json(name).dump()));
    }
    const int open = strip_page(app, "return mainPanel().querySelectorAll('.resource-tab [role=tab]').length;").get<int>();
    for (int more = open; more < 8; ++more) {
      press_at(app, R"(mainPanel().querySelector('.resource-strip-tools [aria-label="Nueva página"]'))", "Nueva página");
      strip_page(app, fmt::format("return await until(() => mainPanel().querySelectorAll('.resource-tab [role=tab]').length === {}, 'the new page');", more + 1));
    }
  }

  // Presses the arrow of `side` while it is live; each press brings the tab just past the row's end
  // on that side wholly into view. Answers the presses it took.
  int page_to_end(AppProcess& app, const std::string& side) {
    int presses = 0;
    for (json seen = look(app, false); seen["arrows"][side] == "live" && presses < 8; ++presses) {
      const json whole = seen["whole"];
      press_at(app, fmt::format(R"(mainPanel().querySelector(".resource-strip-arrow.{}"))", side), "the arrow " + side);
      const std::string edge = (side == "before" ? whole.front() : whole.back()).get<std::string>();
      // The tab that was past the edge, now wholly in view.
      seen = strip_page(app, fmt::format(R"(
        const titles = [...mainPanel().querySelectorAll(".resource-tab [role=tab]")].map((node) => node.title);
        const past = titles[titles.indexOf({}) + ({} ? -1 : 1)];
        let last = null;
        return await untilLooked(async () => {{
          const seen = await stripLook(false);
          last = seen;
          return seen.whole.includes(past) && seen;
        }}, "the tab past the edge in view", () => JSON.stringify({{past, last, left: mainPanel().querySelector("[role=tablist]").scrollLeft,
             boxes: [...mainPanel().querySelectorAll(".resource-tab, [role=tablist]")].map((node) => [node.getBoundingClientRect().left, node.getBoundingClientRect().right])}}));)",
                                         json(edge).dump(), side == "before" ? "true" : "false"));
      EXPECT_EQ(seen["faults"], json::array()) << side << " " << presses;
    }
    return presses;
  }

  void control_key(std::uint16_t code) {
    const computer::KeyEvent keys[] = {{{computer::vk::kControl}, true}, {{code}, true}, {{code}, false}, {{computer::vk::kControl}, false}};
    hand_->send_keys(keys);
  }

  // Waits until `closed` has left the strip and the focus is on the shown tab: answers its name and
  // the names left.
  json after_close(AppProcess& app, const std::string& closed) {
    return strip_page(app, fmt::format(R"(return await until(() => !tabNamed({}) && focusedTab() && {{
        focused: focusedTab(), titles: [...mainPanel().querySelectorAll(".resource-tab [role=tab]")].map((node) => node.title)}},
        "the focus after closing " + {}, () => document.activeElement?.outerHTML.slice(0, 200));)",
                                       json(closed).dump(), json(closed).dump()));
  }
};

TEST_F(PanelStripWindowTest, EightTabsAreToldApartClearOfTheToolsAndClosedByTheKeys) {
  seed_store({yearly_reports_chat()});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1024, 700);
  page(app, R"(await putTourAside(); return await until(() => document.querySelectorAll(".artifact-card").length === 4, "the reports' cards");)");

  const WindowSize sizes[] = {{1024, 700}, {1920, 1080}};
  for (const WindowSize size : sizes) {
    SCOPED_TRACE(size.name());
    open_eight_tabs(app);
    sized(app, size.width, size.height);
    // The new page's tab, the last, is shown: the strip ends at it.
    json seen = look(app);
    EXPECT_EQ(seen["faults"], json::array());
    EXPECT_EQ(seen["count"], 8);
    EXPECT_EQ(seen["arrows"], (json{{"before", "live"}, {"after", "off"}}));
    screenshot("panel-strip-eight-end-" + size.name() + ".png");

    // Every hidden tab a press away on either side, the reports' years in view along the way.
    std::vector<std::string> told;
    const auto note_told = [&](const json& look_now) {
      for (const auto& text : look_now["told"]) told.push_back(text.get<std::string>());
    };
    EXPECT_GE(page_to_end(app, "before"), 1);
    seen = look(app, false);
    EXPECT_EQ(seen["faults"], json::array());
    EXPECT_EQ(seen["arrows"], (json{{"before", "off"}, {"after", "live"}}));
    EXPECT_EQ(seen["whole"][0], kReports[0]);
    note_told(seen);
    screenshot("panel-strip-eight-start-" + size.name() + ".png");
    EXPECT_GE(page_to_end(app, "after"), 1);
    EXPECT_EQ(look(app, false)["arrows"], (json{{"before", "live"}, {"after", "off"}}));

    // Each report's tab shows its year whole when it is in view.
    for (const std::string& report : kReports) {
      press_at(app, fmt::format("tabNamed({})", json(report).dump()), report);
      seen = strip_page(app, fmt::format(R"(return await untilLooked(async () => focusedTab() === {} && await stripLook(), "the report's tab");)", json(report).dump()));
      EXPECT_EQ(seen["faults"], json::array()) << report;
      note_told(seen);
    }
    for (const char* year : {"2021.md", "2022.md", "2023.md", "2024.md"}) EXPECT_NE(std::find(told.begin(), told.end(), year), told.end()) << year;
    screenshot("panel-strip-eight-report-" + size.name() + ".png");

    // Delete on the focused 2024 report's tab: the tab in its place is shown and focused.
    const json titles = strip_page(app, R"(return [...mainPanel().querySelectorAll(".resource-tab [role=tab]")].map((node) => node.title);)");
    const auto place_of = [&](const json& names, const std::string& name) { return std::find(names.begin(), names.end(), json(name)) - names.begin(); };
    const auto next_after = [&](const json& names, const std::string& name) {
      const auto index = place_of(names, name);
      return (index + 1 < static_cast<long>(names.size()) ? names[index + 1] : names[index - 1]).get<std::string>();
    };
    const std::string first_closed = kReports[3];
    key(computer::vk::kDelete);
    json after = after_close(app, first_closed);
    EXPECT_EQ(after["focused"], next_after(titles, first_closed));
    EXPECT_EQ(after["titles"].size(), 7u);
    EXPECT_EQ(look(app)["faults"], json::array());

    // Ctrl+W on the tab that took its place.
    const std::string second_closed = after["focused"].get<std::string>();
    control_key('W');
    const json after_ctrl_w = after_close(app, second_closed);
    EXPECT_EQ(after_ctrl_w["focused"], next_after(after["titles"], second_closed));
    EXPECT_EQ(after_ctrl_w["titles"].size(), 6u);

    // The report 2022's "⋯" menu by the keys: Tab up to the "⋯", Enter, End and Up to "Cerrar pestaña", Enter.
    press_at(app, fmt::format("tabNamed({})", json(kReports[1]).dump()), kReports[1]);
    strip_page(app, fmt::format(R"(return await until(() => focusedTab() === {}, "the 2022 report focused");)", json(kReports[1]).dump()));
    const json before_menu = strip_page(app, R"(return [...mainPanel().querySelectorAll(".resource-tab [role=tab]")].map((node) => node.title);)");
    bool on_more = false;
    for (int step = 0; step < 12 && !on_more; ++step) {
      key(computer::vk::kTab);
      on_more = strip_page(app, R"(
        await frames(2);
        return document.activeElement === mainPanel().querySelector(".resource-menu > button");)") == true;
    }
    ASSERT_TRUE(on_more);
    EXPECT_EQ(strip_page(app, R"(return document.activeElement.getAttribute("aria-label");)"), "Controles del informe");
    key(computer::vk::kEnter);
    strip_page(app, R"(return await until(() => !!document.activeElement?.closest(".resource-menu-items"), "the menu open on its first item");)");
    key(computer::vk::kEnd);
    key(computer::vk::kUp);
    EXPECT_EQ(strip_page(app, R"(return await until(() => document.activeElement?.textContent === "Cerrar pestaña" && document.activeElement.textContent, "Cerrar pestaña focused");)"),
              "Cerrar pestaña");
    key(computer::vk::kEnter);
    const json after_menu = after_close(app, kReports[1]);
    EXPECT_EQ(after_menu["focused"], next_after(before_menu, kReports[1]));
    EXPECT_EQ(after_menu["titles"].size(), 5u);
    EXPECT_EQ(look(app)["faults"], json::array());
    screenshot("panel-strip-closed-by-keys-" + size.name() + ".png");
  }

  // The arrows and the shown report's "⋯" in English and Portuguese, the tabs left as they were.
  press_at(app, fmt::format("tabNamed({})", json(kReports[0]).dump()), kReports[0]);
  const auto named_in = [&](int steps, const std::string& locale) {
    choose_language(app, steps, locale);
    return strip_page(app, R"(
      const seen = await stripLook();
      const label = (selector) => mainPanel().querySelector(selector)?.getAttribute("aria-label") ?? null;
      return {faults: seen.faults, before: label(".resource-strip-arrow.before"), after: label(".resource-strip-arrow.after"),
              more: label(".resource-menu > button")};)");
  };
  EXPECT_EQ(named_in(1, "en"),
            (json{{"faults", json::array()}, {"before", "Previous tabs"}, {"after", "Next tabs"}, {"more", "Report controls"}}));
  screenshot("panel-strip-en-1920x1080.png");
  EXPECT_EQ(named_in(1, "pt-BR"),
            (json{{"faults", json::array()}, {"before", "Abas anteriores"}, {"after", "Próximas abas"}, {"more", "Controles do relatório"}}));
  screenshot("panel-strip-pt-BR-1920x1080.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
