// Finding chats in the real window with real keys (XTest), on a home of three hundred chats: the
// chat list's search finds words in every message (a report's title too), case and accents aside,
// archived chats included; it is reached with Ctrl+K and walked with the arrows, and a result opens
// its chat at the message, marked, however far back it is. Ctrl+F finds in the shown chat of 2,000
// messages, counted and walked with Enter and Shift+Enter. At a small laptop's size and a large
// screen's.
#include "e2e/long_chat.hpp"
#include "e2e/page_scene.hpp"
#include "support/named_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's helpers after kWaitForPage: what has the focus; whether a message is inside the list's
// view; the texts the page marks as found.
constexpr const char* kFindHelpers = R"js(
  const focused = () => {
    const node = document.activeElement;
    if (!node || node === document.body) return "the page's body";
    if (node.matches(".composer textarea")) return "the composer";
    if (node.matches(".sidebar-search")) return "the search box";
    if (node.matches(".find-field")) return "the find field";
    if (node.dataset.result) return "result " + node.dataset.result;
    if (node.matches(".messages")) return "the messages";
    return node.tagName.toLowerCase() + ": " + (node.getAttribute("aria-label") || node.textContent.trim()).slice(0, 40);
  };
  const inView = (index) => {
    const list = document.querySelector(".messages");
    const node = document.getElementById("message-" + index);
    if (!list || !node) return false;
    const view = list.getBoundingClientRect();
    const box = node.getBoundingClientRect();
    return box.bottom > view.top + 8 && box.top < view.bottom - 8;
  };
  // Whether the first word marked shows in the list, below the find bar when it is open.
  const markShown = () => {
    const found = CSS.highlights && CSS.highlights.get("kavro-found");
    const first = found && [...found][0];
    if (!first) return false;
    const list = document.querySelector(".messages").getBoundingClientRect();
    const bar = document.querySelector(".find-bar");
    const top = bar ? Math.max(list.top, bar.getBoundingClientRect().bottom) : list.top;
    const word = first.getBoundingClientRect();
    return word.height > 0 && word.top >= top && word.bottom <= list.bottom;
  };
  const marked = () => {
    const found = CSS.highlights && CSS.highlights.get("kavro-found");
    return found ? [...found].map((range) => range.toString()).filter((text) => text) : [];
  };
  const foundRows = () => [...document.querySelectorAll(".found-message")].map((row) =>
      row.closest(".found-chat").querySelector(".found-chat-name span").textContent + " | " +
      row.querySelector(".found-snippet").textContent + " | " +
      [...row.querySelectorAll(".found-snippet mark")].map((mark) => mark.textContent).join(","));
  const sectionNames = (name) => {
    const section = [...document.querySelectorAll(".sidebar-section")].find((s) => s.querySelector(":scope > summary span").textContent === name);
    return {open: section.open, names: [...section.querySelectorAll(".conversation-name")].map((n) => n.textContent)};
  };
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
)js";

json message(const std::string& role, const std::string& text) { return json{{"role", role}, {"content", text}}; }

// A home of 300 short chats, and among them: "Weekend plans", whose one message of 240 that speaks of
// blackberries is its 233rd; "Mercados", which delivered the report "Coffee price report"; the
// archived "Viaje a São Paulo"; and the long chat "Informe anual", with "frambuesa" in three of its
// 2,000 messages.
vertex::Data searched_home() {
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("c{:03}", i);
    store.conversations.push_back(named_chat(id, fmt::format("Chat {:03}", i),
                                               {message("user", fmt::format("Pregunta {}", i)), message("assistant", "Respuesta breve.")}));
    store.chat_metadata[id] = json{{"updated", 1000 + i}};
  }
  std::vector<json> weekend;
  for (int m = 0; m < 240; ++m) weekend.push_back(message(m % 2 ? "assistant" : "user", fmt::format("Plan del sábado, parte {}.", m)));
  weekend[232] = message("user", "Hay que comprar zarzamoras para el postre del domingo.");
  store.conversations.push_back(named_chat("weekend", "Weekend plans", weekend));
  store.chat_metadata["weekend"] = json{{"updated", 5000}};
  json report = message("assistant", "Listo, aquí está el documento.");
  report["generated_artifact"] = {{"title", "Coffee price report"}, {"status", "FILE_CREATED_AND_READBACK_VERIFIED"}};
  store.conversations.push_back(named_chat("market", "Mercados", {message("user", "Prepara el informe de precios"), report}));
  store.chat_metadata["market"] = json{{"updated", 4000}};
  store.conversations.push_back(
      named_chat("trip", "Viaje a São Paulo", {message("user", "Reunión de PRODUCCIÓN en São Paulo el lunes")}));
  store.chat_metadata["trip"] = json{{"archived", true}, {"updated", 3000}};
  records::Conversation long_one = long_chat();
  for (int index : {10, 1001, 1994}) {
    json changed = long_one.messages[static_cast<std::size_t>(index)].get();
    changed["content"] = changed["content"].get<std::string>() + " Y de postre, tarta de frambuesa.";
    long_one.messages.edit(static_cast<std::size_t>(index)) = changed;
  }
  store.conversations.push_back(std::move(long_one));
  store.chat_metadata[kLongChatId] = json{{"updated", 2000}};
  store.selected = "c000";
  return store;
}

class ChatSearchWindowTest : public PageSceneTest {
 protected:
  ChatSearchWindowTest() : PageSceneTest(kFindHelpers) {}

  void SetUp() override {
    PageSceneTest::SetUp();
    std::filesystem::create_directories(home_.path() / ".kavro/private-r8");
    write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(searched_home()).value());
    start_app();
  }

  // Types `text` key by key: lower-case letters, digits and spaces.
  void type(const std::string& text) {
    for (char c : text) press(c == ' ' ? "space" : std::string(1, c));
  }

  // The search box, focused by Ctrl+K with its text selected, then `query` typed over it.
  void search_for(const std::string& query) {
    press("k", {"Control_L"});
    // The box may hold the focus already: the wait is for its whole text selected.
    EXPECT_EQ(state(R"JS(
      const box = () => document.querySelector(".sidebar-search");
      await until(() => document.activeElement === box() && box().selectionStart === 0 && box().selectionEnd === box().value.length,
                  "the search box focused with its text selected", () => focused() + " " + box().selectionStart + "-" + box().selectionEnd);
      return "selected";)JS"),
              "selected");
    type(query);
  }

};

TEST_F(ChatSearchWindowTest, TheListFindsWordsInEveryMessageAndOpensTheChatAtTheMessage) {
  start_in_the_composer();
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);

    // A word only in message 233 of a chat of 240, typed without its ending: one result, marked.
    search_for("zarzamora");
    // The answer to the whole word: the letters before it, typed one by one, find the same row.
    EXPECT_EQ(state("return await until(() => foundRows().length === 1 && foundRows()[0].endsWith('| zarzamora') && foundRows(), "
                    "'the found message', () => JSON.stringify(foundRows()));"),
              json::array({"Weekend plans | Hay que comprar zarzamoras para el postre del domingo. | zarzamora"}));
    screenshot("search-message-" + size.name() + ".png");
    // Down goes into the results, Enter opens the chat at that message, marked.
    press("Down");
    EXPECT_EQ(state("return await until(() => focused().startsWith('result found:') && focused(), 'a result focused', focused);"),
              "result found:weekend:232");
    press("Return");
    EXPECT_EQ(state(R"JS(
      await until(() => document.querySelector(".conversation-title")?.textContent === "Weekend plans", "the chat opened");
      await until(() => inView(232) && marked().length > 0 && markShown(), "message 233 in view and its word marked and shown",
                  () => JSON.stringify({inView: inView(232), marked: marked(), shown: markShown()}));
      await settledOn([".messages", "#message-232"]);
      return {marked: marked(), focus: focused(), shown: inView(232) && markShown()};)JS"),
              (json{{"marked", {"zarzamora"}}, {"focus", "the messages"}, {"shown", true}}));
    screenshot("search-opened-" + size.name() + ".png");

    // Accents and case aside, archived chats included: the name in "Archivados", opened, and its message.
    search_for("sao paulo");
    EXPECT_EQ(state(R"JS(
      await until(() => foundRows().length === 1 && foundRows()[0].endsWith("| São,Paulo") && sectionNames("Archivados").names.length === 1,
                  "the archived chat found", () => JSON.stringify(foundRows()));
      return {rows: foundRows(), archived: sectionNames("Archivados"), badge: document.querySelector(".found-archived")?.textContent};)JS"),
              (json{{"rows", {"Viaje a São Paulo | Reunión de PRODUCCIÓN en São Paulo el lunes | São,Paulo"}},
                    {"archived", {{"open", true}, {"names", {"Viaje a São Paulo"}}}},
                    {"badge", "Archivado"}}));
    screenshot("search-archived-" + size.name() + ".png");

    // A report's title is searched as part of the message that delivered it.
    search_for("coffee price");
    EXPECT_EQ(state("return await until(() => foundRows().length === 1 && foundRows()[0].startsWith('Mercados') && foundRows()[0].endsWith('| Coffee,price') "
                    "&& foundRows(), 'the report', () => JSON.stringify(foundRows()));"),
              json::array({"Mercados | Listo, aquí está el documento. Coffee price report | Coffee,price"}));

    // Nothing holds the words: a line says so; Escape clears the search and gives the focus back.
    search_for("qwxyz");
    EXPECT_EQ(state("return await until(() => document.querySelector('.search-empty')?.textContent, 'the no-result line');"),
              "Ningún chat ni mensaje contiene estas palabras.");
    screenshot("search-nothing-" + size.name() + ".png");
    press("Escape");
    EXPECT_EQ(state(R"JS(
      await until(() => !document.querySelector(".search-empty") && document.querySelector(".sidebar-search").value === "", "the search cleared");
      await until(() => focused() === "the messages", "the focus back", focused);
      return sectionNames("Archivados").open;)JS"),
              false);
  }
}

TEST_F(ChatSearchWindowTest, FindInAChatOf2000MessagesCountsAndWalksItsMatches) {
  start_in_the_composer();
  ASSERT_TRUE(run(fmt::format(R"JS(
    [...document.querySelectorAll(".conversation-name")].find((node) => node.textContent === "Informe anual").click();
    await until(() => document.querySelector(".conversation-row.selected")?.textContent.includes("Informe anual"), "the long chat");
    const box = await until(() => document.querySelector(".composer textarea:not([disabled])"), "the composer");
    box.focus();
    return !!await until(() => document.getElementById("message-{}"), "its last message");)JS",
                              kLongChatMessages - 1)));
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    press("f", {"Control_L"});
    EXPECT_EQ(state("return await until(() => focused() === 'the find field' && focused(), 'the find field', focused);"), "the find field");
    type("frambuesa");
    // The newest match first, then down from the first, wrapping, and back up.
    struct Step {
      std::string key;
      std::vector<std::string> held;
      std::string count;
      int index;
    };
    const Step steps[] = {{"", {}, "3 de 3", 1994}, {"Return", {}, "1 de 3", 10}, {"Return", {}, "2 de 3", 1001},
                          {"Return", {"Shift_L"}, "1 de 3", 10}, {"Return", {"Shift_L"}, "3 de 3", 1994}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.count);
      if (!step.key.empty()) press(step.key, step.held);
      EXPECT_EQ(state(fmt::format(R"JS(
        await until(() => document.querySelector(".find-count")?.textContent === "{0}", "the count {0}",
                    () => document.querySelector(".find-count")?.textContent);
        await until(() => inView({1}) && marked().includes("frambuesa") && markShown(), "message {1} in view, its word marked and shown",
                    () => {{ const list = document.querySelector(".messages"), view = list.getBoundingClientRect();
                            return JSON.stringify({{inView: inView({1}), marked: marked(), shown: markShown(),
                                                   top: document.getElementById("message-{1}")?.getBoundingClientRect().top,
                                                   view: [view.top, view.bottom], scroll: [list.scrollTop, list.scrollHeight, list.clientHeight]}}); }});
        // Still there once the messages around it are drawn and the list has come to rest.
        await settledOn([".messages", "#message-{1}"]);
        return {{focus: focused(), shown: inView({1}) && markShown()}};)JS", step.count, step.index)),
                (json{{"focus", "the find field"}, {"shown", true}}));
    }
    screenshot("find-in-chat-" + size.name() + ".png");
    press("Escape");
    EXPECT_EQ(state("await until(() => !document.querySelector('.find-bar'), 'the find bar closed');"
                    "return await until(() => focused() === 'the composer' && focused(), 'the focus back', focused);"),
              "the composer");
  }
}

}  // namespace
}  // namespace kavro::testing
