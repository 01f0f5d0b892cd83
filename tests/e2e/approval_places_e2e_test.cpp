// Where the approval cards stand in the real window, pressed and typed through XTest as a person's
// hand does: the cards of a turn stay with that turn while later turns run and end below it, and a
// card decided while others wait keeps its place, drawn decided, so that nothing moves under the
// hand and no empty band opens in the list; the decided cards go with the run that follows.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's view of the list: its box; what stands in it, in order (a question by its first words,
// an answer, each card by its file, a decided card by its file, the running turn); and the longest
// stretch of the view, in pixels, that nothing drawn covers.
constexpr const char* kListHelpers = R"(
  const list = () => document.querySelector(".messages");
  const listBox = () => list().getBoundingClientRect();
  const describeItem = (node) => {
    if (node.classList.contains("approval-card")) return "card " + node.querySelector(".approval-target").textContent;
    if (node.classList.contains("approval-decided")) return "decided " + node.querySelector(".approval-target").textContent;
    if (node.classList.contains("pending-turn")) return "running";
    if (node.matches("article.message.user")) return "ask " + node.innerText.replace(/^Tú\s*/u, "").slice(0, 12);
    if (node.matches("article.message")) return "answer";
    return node.className || node.tagName;
  };
  const items = () => [...list().querySelector(".history").children].map(describeItem);
  const decidedCard = (file) => [...document.querySelectorAll(".approval-decided")]
      .find((card) => card.querySelector(".approval-target").textContent === file);
  // A card's place in the window, to the pixel.
  const cardBox = (node) => { const box = node.getBoundingClientRect(); return [box.left, box.top, box.width, box.height].map(Math.round); };
  const wholeInView = (node) => {
    const box = node.getBoundingClientRect();
    const view = listBox();
    return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
  };
  const shownItems = () => {
    const view = listBox();
    return [...list().querySelector(".history").children].filter((node) => {
      const box = node.getBoundingClientRect();
      return box.height > 0 && box.bottom > view.top + 1 && box.top < view.bottom - 1;
    }).map(describeItem);
  };
  // The stretches of the view, top to bottom, that no drawn thing covers.
  const blanks = () => {
    const view = listBox();
    const spans = [...list().querySelector(".history").children]
        .map((node) => node.getBoundingClientRect())
        .filter((box) => box.height > 0 && box.bottom > view.top && box.top < view.bottom)
        .map((box) => [Math.max(box.top, view.top), Math.min(box.bottom, view.bottom)])
        .sort((a, b) => a[0] - b[0]);
    const found = [];
    let reached = view.top;
    for (const [top, bottom] of [...spans, [view.bottom, view.bottom]]) {
      if (top > reached) found.push([reached, top]);
      reached = Math.max(reached, bottom);
    }
    return found;
  };
  const blankStretch = () => Math.round(Math.max(0, ...blanks().map(([top, bottom]) => bottom - top)));
  // The part of the screen the list draws its content in: its view, without the scroll bar's edge;
  // and a point of it where nothing is drawn, which shows the list's own colour.
  const column = () => {
    const view = listBox();
    const history = list().querySelector(".history").getBoundingClientRect();
    const [top, bottom] = blanks().find(([top, bottom]) => bottom - top >= 6) ?? [view.top, view.top];
    return {x: Math.round(history.left), y: Math.round(view.top), width: Math.round(history.width) - 16, height: Math.round(view.height),
            ground: {x: Math.round(history.left) + 4, y: Math.round((top + bottom) / 2)}};
  };
)";

class ApprovalPlacesWindowTest : public HandSceneTest {
 protected:
  // The model's turn asked `ask`: a line of text, then a write of each file.
  void turn_writes(const std::string& ask, const std::vector<std::string>& files) {
    std::vector<json> parts{peers::text_part("Preparo los archivos.")};
    for (const std::string& file : files) {
      parts.push_back(peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", file}, {"text", file + "\n"}}));
    }
    fake_.peer().enqueue_matching("generate", peers::body_contains(ask), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  }

  // The model's answer to `ask`: its lines one after another, `pause` apart.
  void turn_answers(const std::string& ask, int lines, std::chrono::milliseconds pause) {
    std::vector<json> events;
    for (int line = 1; line <= lines; ++line) {
      events.push_back(peers::model_chunk({peers::text_part(fmt::format("Línea {} de la respuesta, con lo que encontré.\n\n", line))},
                                          line == lines ? "STOP" : "", line == lines ? std::optional<std::uint64_t>(90) : std::nullopt));
    }
    fake_.peer().enqueue_matching("generate", peers::body_contains(ask), peers::model_stream(events, pause));
  }

  json list_page(AppProcess& app, const std::string& body) { return page(app, std::string(kLayoutSettling) + kListHelpers + body); }

  // The program started at `width` × `height` on an empty store with a chosen folder (`folder_`),
  // its chat's first turn leaving writes of uno.txt, dos.txt and tres.txt waiting, and the answer of
  // a later request, `later_lines` lines long, ready to come; answers the program, the three cards
  // shown and settled. `first_start`: the guided tour shows first (the home's first program).
  AppProcess& three_cards_waiting(int later_lines, int width, int height, bool first_start = true) {
    seed_store({});
    turn_writes("Crea uno.txt, dos.txt y tres.txt", {"uno.txt", "dos.txt", "tres.txt"});
    turn_answers("Resume lo que hay en la carpeta", later_lines, 150ms);
    AppProcess& app = app_.emplace(x_.display(), home_.path(), std::vector<std::string>{},
                                   environment(json{{"pick", {folder_.string()}}}, fake_.host_map_entries()));
    EXPECT_TRUE(app.wait_ready(60s));
    sized(app, width, height);
    list_page(app, fmt::format(R"(
      await startTurn("Crea uno.txt, dos.txt y tres.txt", {{firstStart: {}}});
      await until(() => document.querySelectorAll(".approval-card").length === 3 && !busy(), "three approval cards");
      await settledOn([".messages", ".approval-card"]);
      return true;)", first_start));
    return app;
  }

  // Types `text` (plain ASCII) into the composer and sends it with the Enter key, as a person does.
  void send_typed(AppProcess& app, const std::string& text) {
    press(app, R"(document.querySelector(".composer textarea"))", "the composer");
    page(app, R"(return await until(() => document.activeElement === document.querySelector(".composer textarea"), "the composer's focus");)");
    std::u32string characters(text.begin(), text.end());
    hand_->type_characters(characters);
    page(app, fmt::format(R"(return await until(() => document.querySelector(".composer textarea").value === {}, "the typed text");)", json(text).dump()));
    key(computer::vk::kEnter);
  }

  // Turns the wheel up over the middle of the list, a notch at a time, each let come to rest, until
  // the page's `test` holds.
  void wheel_until(AppProcess& app, const std::string& test) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    const json point = list_page(app, "const box = listBox(); return {x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)};");
    hand_->place_pointer({window->x + point["x"].get<int>(), window->y + point["y"].get<int>()});
    const computer::ButtonEvent notch[] = {{computer::PointerButton::wheel_up, true}, {computer::PointerButton::wheel_up, false}};
    for (int turned = 0; turned < 60; ++turned) {
      if (list_page(app, "await settledOn([\".messages\"]); return !!(" + test + ");") == json(true)) return;
      hand_->send_buttons(notch);
    }
    ADD_FAILURE() << "the wheel never brought about " << test;
  }

  // Colours a channel's few steps apart: the list's ground is a faint gradient.
  static bool near_colour(unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 4) return false;
    }
    return true;
  }

  // The longest run of rows of the list's column (from the page's `column()`), as the screen shows
  // it, in which every pixel has the list's own colour: a band where nothing is drawn. Looked at
  // until it is no taller than `most`, for a few seconds (frames still reaching the screen).
  int blank_rows_on_screen(const json& column, int most) {
    const auto window = find_window(x_.display(), "KAVRO");
    if (!window || !column.is_object()) return -1;
    int longest = -1;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      auto area = screen_area(x_.display(), window->x + column["x"].get<int>(), window->y + column["y"].get<int>(), column["width"].get<int>(),
                              column["height"].get<int>());
      auto ground = screen_pixel(x_.display(), window->x + column["ground"]["x"].get<int>(), window->y + column["ground"]["y"].get<int>());
      if (!area || !ground) return -1;
      longest = 0;
      int run = 0;
      for (int y = 0; y < area->height; ++y) {
        bool blank = true;
        for (int x = 0; x < area->width && blank; ++x) blank = near_colour(area->at(x, y), *ground);
        run = blank ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest <= most) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return longest;
  }

  TempDir work_;
  const fs::path folder_ = fs::canonical(work_.path());
  std::optional<AppProcess> app_;
};

// A turn leaves three writes waiting, and the person allows the middle one, pressed where it stands:
// it stays in its place drawn allowed, as tall as it was, the cards still waiting above and below it
// do not move, the press point stays on the allowed card and off anything that takes a press, and
// no band of the list between the waiting cards is left empty, by the elements' boxes and on the
// screen. At each size, each in a program of its own.
TEST_F(ApprovalPlacesWindowTest, TheMiddleCardDecidedStaysInItsPlaceDrawnAllowed) {
  bool first = true;
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    fs::remove(folder_ / "dos.txt");
    AppProcess& app = three_cards_waiting(5, size.width, size.height, first);
    first = false;
    // The last card whole at the view's end, the middle one above it: the card left waiting below
    // stays in view, and nothing needs to be brought in.
    const json before = list_page(app, R"(
      approvalCard("tres.txt").scrollIntoView({block: "end"});
      await settledOn([".messages", ".approval-card"]);
      const point = await target(button(approvalCard("dos.txt"), "Permitir"), "Permitir of dos.txt", false);
      const boxes = ["uno.txt", "dos.txt", "tres.txt"].map((file) => cardBox(approvalCard(file)));
      return {point, boxes, spacing: boxes[2][1] - (boxes[1][1] + boxes[1][3])};)");
    ASSERT_TRUE(before.is_object());
    screenshot("approval-middle-waiting-" + size.name() + ".png");

    press(before["point"]);
    const json after = list_page(app, fmt::format(R"(
      await until(() => !approvalCard("dos.txt") && decidedCard("dos.txt") && !busy() && !button(approvalCard("uno.txt"), "Permitir").disabled,
          "the decision");
      await settledOn([".messages", ".approval-card", ".approval-decided"]);
      const decided = decidedCard("dos.txt");
      const under = document.elementFromPoint({0}, {1});
      // The stretch of the view from the top of the first card to the bottom of the last.
      const view = listBox();
      const top = Math.max(view.top, approvalCard("uno.txt").getBoundingClientRect().top);
      const bottom = Math.min(view.bottom, approvalCard("tres.txt").getBoundingClientRect().bottom);
      const between = blanks().filter(([from, to]) => to > top && from < bottom).map(([from, to]) => Math.round(Math.min(to, bottom) - Math.max(from, top)));
      const history = list().querySelector(".history").getBoundingClientRect();
      return {{boxes: [cardBox(approvalCard("uno.txt")), cardBox(decided), cardBox(approvalCard("tres.txt"))],
               said: decided.querySelector(".approval-decision").textContent, buttons: decided.querySelectorAll("button").length,
               underDecided: decided.contains(under), underControl: !!under?.closest("button, a, summary, textarea, select"),
               blank: Math.max(0, ...between),
               column: {{x: Math.round(history.left), y: Math.round(top), width: Math.round(history.width) - 16, height: Math.round(bottom - top),
                        ground: column().ground}}}};)",
                                                 before["point"]["x"].get<int>(), before["point"]["y"].get<int>()));
    ASSERT_TRUE(after.is_object());
    screenshot("approval-middle-allowed-" + size.name() + ".png");
    EXPECT_EQ(after["boxes"], before["boxes"]) << "nothing is meant to move, the allowed card to keep its box";
    EXPECT_EQ(after["said"], "Permitido");
    EXPECT_EQ(after["buttons"], 0);
    EXPECT_TRUE(after["underDecided"].get<bool>());
    EXPECT_FALSE(after["underControl"].get<bool>());
    // Between the cards only the spacing that stood between two waiting cards shows the list's ground.
    const int spacing = before["spacing"].get<int>() + 1;
    EXPECT_LE(after["blank"].get<int>(), spacing) << after.dump();
    EXPECT_LE(blank_rows_on_screen(after["column"], spacing), spacing);
    EXPECT_EQ(read_file(folder_ / "dos.txt"), "dos.txt\n");
    EXPECT_FALSE(fs::exists(folder_ / "uno.txt"));
    EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
  }
}

// A turn leaves three writes waiting, and the person allows the last one: it stays in its place,
// drawn allowed, the card above it is brought whole into view, off the press point, which finds
// nothing that takes a press, and the list shows no empty band. The second is allowed too; then a
// later turn of the chat is sent and stopped with "Detener": the decided cards went with that run,
// the list shows its content down to the stop, and the card still waiting is withdrawn with the stop
// (nothing waits after a stop).
TEST_F(ApprovalPlacesWindowTest, DecidedCardsKeepTheirPlaceAndGoWithTheRunThatFollows) {
  AppProcess& app = three_cards_waiting(40, 1280, 800);
  const fs::path& folder = folder_;
  ASSERT_EQ(list_page(app, "return shownItems();"), json::parse(R"(["card dos.txt", "card tres.txt"])"))
      << "the first card is meant to start above the view";
  const json allow = list_page(app, R"(
    const point = await target(button(approvalCard("tres.txt"), "Permitir"), "Permitir of tres.txt", false);
    const [dos, tres] = [cardBox(approvalCard("dos.txt")), cardBox(approvalCard("tres.txt"))];
    return {...point, spacing: tres[1] - (dos[1] + dos[3])};)");
  screenshot("approval-decided-three-cards-1280x800.png");

  press(allow);
  const json decided = list_page(app, fmt::format(R"(
    await until(() => !approvalCard("tres.txt") && !busy() && !button(approvalCard("dos.txt"), "Permitir").disabled, "the decision");
    await settledOn([".messages", ".approval-card"]);
    return {{shown: shownItems().filter((item) => item.startsWith("card") || item.startsWith("decided")), blank: blankStretch(),
             dosInView: wholeInView(approvalCard("dos.txt")),
             underHand: document.elementFromPoint({0}, {1})?.closest(".approval-card, button, a, summary")?.className ?? "", column: column()}};)",
                                                 allow["x"].get<int>(), allow["y"].get<int>()));
  screenshot("approval-decided-last-allowed-1280x800.png");
  ASSERT_TRUE(decided.is_object());
  EXPECT_EQ(decided["shown"], json::parse(R"(["card dos.txt", "decided tres.txt"])"));
  EXPECT_EQ(decided["dosInView"], true);
  EXPECT_EQ(decided["underHand"], "") << "the press point is meant to stay off anything that takes a press";
  // Nothing wider than the spacing between two cards shows the list's ground.
  const int spacing = allow["spacing"].get<int>() + 1;
  EXPECT_LE(decided["blank"].get<int>(), spacing) << decided.dump();
  EXPECT_LE(blank_rows_on_screen(decided["column"], spacing), spacing);
  EXPECT_EQ(read_file(folder / "tres.txt"), "tres.txt\n");

  press(app, R"(button(approvalCard("dos.txt"), "Permitir"))", "Permitir of dos.txt");
  list_page(app, R"(
    await until(() => !approvalCard("dos.txt") && !busy() && approvalCard("uno.txt") && !button(approvalCard("uno.txt"), "Permitir").disabled, "the second decision");
    return true;)");
  EXPECT_EQ(read_file(folder / "dos.txt"), "dos.txt\n");

  // A later turn, stopped while it answers.
  send_typed(app, "Resume lo que hay en la carpeta");
  list_page(app, R"(return await until(() => document.querySelector(".pending-turn")?.innerText.includes("Línea 3"), "the later turn's answer coming");)");
  press(app, R"(document.querySelector(".composer-stop"))", "Detener");
  const json stopped = list_page(app, R"(
    await until(() => !busy() && !document.querySelector(".composer-stop"), "the stopped turn's end");
    await settledOn([".messages", ".approval-card"]);
    return {items: items(), blank: blankStretch(), column: column()};)");
  screenshot("approval-decided-stopped-1280x800.png");
  ASSERT_TRUE(stopped.is_object());
  EXPECT_EQ(stopped["items"], json::parse(R"(["ask Crea uno.txt", "answer", "ask Resume lo qu", "answer"])")) << stopped.dump();
  EXPECT_LE(stopped["blank"].get<int>(), 60) << stopped.dump();
  EXPECT_LE(blank_rows_on_screen(stopped["column"], 60), 60);
  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    screenshot("approval-decided-stopped-" + size.name() + ".png");
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A turn leaves three writes waiting, and the person sends a later request. While it runs and once
// it has answered, the three cards stand with the turn that asked for them, above the later
// request, and the list ends with the later answer. Allowed there, each card stays in its place
// drawn allowed, and nothing under the hand takes a press.
TEST_F(ApprovalPlacesWindowTest, CardsOfAnEndedTurnStayWithItWhileALaterTurnRunsAndEnds) {
  AppProcess& app = three_cards_waiting(20, 1600, 1000);
  const fs::path& folder = folder_;

  send_typed(app, "Resume lo que hay en la carpeta");
  const json running = list_page(app, R"(
    await until(() => document.querySelector(".pending-turn")?.innerText.includes("Línea 2"), "the later turn's answer coming");
    return items();)");
  screenshot("approval-turns-later-running-1600x1000.png");
  EXPECT_EQ(running, json::parse(R"(["ask Crea uno.txt", "answer", "card uno.txt", "card dos.txt", "card tres.txt", "ask Resume lo qu", "running"])"));

  const json ended = list_page(app, R"(
    await until(() => !busy() && [...document.querySelectorAll("article.message.assistant")].at(-1)?.innerText.includes("Línea 20"), "the later answer");
    await settledOn([".messages", ".approval-card"]);
    const view = listBox();
    const last = [...document.querySelectorAll("article.message")].at(-1);
    const cards = [...document.querySelectorAll(".approval-card")].map((card) => card.getBoundingClientRect().bottom);
    const ask = [...document.querySelectorAll("article.message.user")].at(-1).getBoundingClientRect().top;
    return {items: items(), cardsAboveAsk: cards.every((bottom) => bottom < ask),
            atTheEnd: document.elementFromPoint(Math.round(view.left + view.width / 2), Math.round(view.bottom - 40))?.closest("article") === last};)");
  screenshot("approval-turns-later-ended-1600x1000.png");
  EXPECT_EQ(ended, (json{{"items", json::parse(R"(["ask Crea uno.txt", "answer", "card uno.txt", "card dos.txt", "card tres.txt", "ask Resume lo qu", "answer"])")},
                         {"cardsAboveAsk", true},
                         {"atTheEnd", true}}));
  EXPECT_FALSE(fs::exists(folder / "uno.txt"));

  // The person goes back up to the cards with the wheel and allows them, the last one first. Each
  // decision leaves nothing that takes a press under the hand, and the card still waiting in view.
  wheel_until(app, R"(approvalCard("tres.txt") && wholeInView(approvalCard("tres.txt")))");
  const std::string later = R"([...document.querySelectorAll("article.message.user")].at(-1).getBoundingClientRect().top)";
  for (const auto& [file, next] : {std::pair<std::string, std::string>{"tres.txt", "dos.txt"}, {"dos.txt", "uno.txt"}, {"uno.txt", ""}}) {
    SCOPED_TRACE(file);
    const json allow = list_page(app, fmt::format(R"(
      const point = await target(button(approvalCard({0}), "Permitir"), "Permitir of " + {0}, false);
      return {{...point, later: {1}}};)", json(file).dump(), later));
    ASSERT_TRUE(allow.is_object());
    press(allow);
    const json after = list_page(app, fmt::format(R"(
      await until(() => !approvalCard({0}) && !busy(), "the decision");
      await settledOn([".messages"]);
      const next = approvalCard({1});
      return {{nextInView: next ? wholeInView(next) : {2}, later: {3},
               underHand: document.elementFromPoint({4}, {5})?.closest(".approval-card, button, a, summary, textarea")?.className ?? ""}};)",
                                                  json(file).dump(), json(next).dump(), next.empty() ? "null" : "false", later, allow["x"].get<int>(),
                                                  allow["y"].get<int>()));
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after["underHand"], "");
    EXPECT_EQ(after["nextInView"], next.empty() ? json(nullptr) : json(true));
    if (next.empty()) {
      // With nothing left waiting, the later request stays below the decided cards, short of the hand.
      EXPECT_LE(after["later"].get<double>(), allow["later"].get<double>());
      EXPECT_GE(after["later"].get<double>(), allow["y"].get<double>() + 12);
    }
    EXPECT_EQ(read_file(folder / file), file + "\n");
  }
  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    screenshot("approval-turns-earlier-allowed-" + size.name() + ".png");
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
