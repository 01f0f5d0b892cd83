// A first start on an empty profile in the real window, pressed and typed into through XTest: the
// welcome under the connection card fits the window at the usual and the small size, its
// suggestions whole and nothing drawn under another control; a message sent before the connection
// is accepted is refused, and the refusal goes once the connection is made.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's look at the start page once its layout has settled: the welcome as a whole and each
// suggestion, "whole" when its box lies in the view of the message list, no other control of the
// chat column (the connection card, the heading, the error line, the folder's chips, the composer
// and its controls) lies over it, and the page draws the element itself at the middle of its edges.
constexpr const char* kWelcomeSeen = R"(
  const welcomeSeen = async () => {
    await settledOn([".chat-column", ".messages", ".welcome", ".new-chat-bar", ".composer", ".connection-card", ".chat-column > .alert"]);
    const list = document.querySelector(".messages").getBoundingClientRect();
    const others = [...document.querySelectorAll(
        ".connection-card, .conversation-heading, .chat-column > .alert, .new-chat-bar, .composer, .composer-controls")]
        .map((node) => node.getBoundingClientRect());
    const overlaps = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
    const seen = (node) => {
      const box = node.getBoundingClientRect();
      const inView = box.top >= list.top - 1 && box.bottom <= list.bottom + 1 && box.left >= list.left - 1 && box.right <= list.right + 1;
      const middle = {x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2};
      const edges = [[box.left + 4, middle.y], [box.right - 4, middle.y], [middle.x, box.top + 4], [middle.x, box.bottom - 4]];
      if (others.some((other) => overlaps(box, other))) return "under another control";
      if (!inView) return "cut by the list";
      return edges.every(([x, y]) => node.contains(document.elementFromPoint(x, y))) ? "whole" : "covered";
    };
    return {welcome: seen(document.querySelector(".welcome")),
            suggestions: [...document.querySelectorAll(".welcome-suggestions button")].map(seen)};
  };
  // The composer's controls lie whole in the chat column's view.
  const controlsInView = async () => {
    await settledOn([".chat-column", ".composer-controls"]);
    const view = document.querySelector(".chat-column").getBoundingClientRect();
    const box = document.querySelector(".composer-controls").getBoundingClientRect();
    return box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
  };
)";

// Where the chat column stands: at its top or end (a column that does not scroll is at both), and a
// point inside it for the wheel.
constexpr const char* kColumnPlace = R"(
  const column = document.querySelector(".chat-column");
  const box = column.getBoundingClientRect();
  return {top: column.scrollTop <= 0, end: column.scrollTop + column.clientHeight >= column.scrollHeight - 1,
          x: Math.round(box.left + 60), y: Math.round(box.top + box.height / 2)};)";

class FirstStartWindowTest : public HandSceneTest {
 protected:
  json welcome(AppProcess& app) { return page(app, std::string(kLayoutSettling) + kWelcomeSeen + "return await welcomeSeen();"); }
  bool controls_in_view(AppProcess& app) {
    return page(app, std::string(kLayoutSettling) + kWelcomeSeen + "return await controlsInView();") == json(true);
  }

  // Turns the wheel over the middle of the chat column, as a person does, until the column stands at
  // its top (or its end): each turn once the column has come to rest where the last one left it.
  void wheel_to(AppProcess& app, bool end) {
    for (int turn = 0; turn < 40; ++turn) {
      const json place = page(app, std::string(kLayoutSettling) + "await settledOn([\".chat-column\"]);" + kColumnPlace);
      if (place.value(end ? "end" : "top", false)) return;
      const auto window = find_window(x_.display(), "KAVRO");
      ASSERT_TRUE(window);
      hand_->place_pointer({window->x + place["x"].get<int>(), window->y + place["y"].get<int>()});
      const computer::PointerButton wheel = end ? computer::PointerButton::wheel_down : computer::PointerButton::wheel_up;
      const computer::ButtonEvent step[] = {{wheel, true}, {wheel, false}};
      hand_->send_buttons(step);
    }
    ADD_FAILURE() << "the wheel did not bring the chat column to its " << (end ? "end" : "top");
  }
};

TEST_F(FirstStartWindowTest, TheWelcomeFitsBesideTheConnectionCardAndTheRefusalGoesOnceTheConnectionIsMade) {
  // An empty profile, on a computer where the person has not signed in yet.
  const fs::path credentials = home_.path() / "signed-in.json";
  auto variables = environment(json::object(), fake_.host_map_entries());
  variables["GOOGLE_APPLICATION_CREDENTIALS"] = credentials.string();
  AppProcess app(x_.display(), home_.path(), {}, variables);
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1280, 800);
  press(app, R"(await until(() => document.querySelector(".tour-card") && button(document.querySelector(".tour-card"), "Omitir"), "the tour"))",
        "Omitir");
  page(app, R"(return await until(() => !document.querySelector(".tour-card") && document.querySelector(".connection-card"), "the first start") && true;)");

  const json fits{{"welcome", "whole"}, {"suggestions", {"whole", "whole", "whole", "whole"}}};
  const auto look = [&](const std::string& state) {
    for (const auto& [width, height] : {std::pair{1024, 700}, std::pair{1280, 800}}) {
      sized(app, width, height);
      // What the person sees first, and what the wheel brings into view in a column that scrolls.
      wheel_to(app, false);
      EXPECT_EQ(welcome(app), fits) << state << " at " << width << " x " << height;
      screenshot(fmt::format("first-start-{}-{}x{}.png", state, width, height));
      wheel_to(app, true);
      EXPECT_TRUE(controls_in_view(app)) << state << " at " << width << " x " << height << ": the composer's controls out of reach";
      // At the usual size everything fits without scrolling.
      if (width == 1280) {
        EXPECT_EQ(page(app, kColumnPlace).value("top", false), true) << state << ": the column scrolls at 1280 x 800";
      }
    }
  };
  look("welcome");

  // "Hola" and Return before the connection is accepted: the chat says what it needs.
  press(app, R"(document.querySelector(".composer textarea"))", "the message box");
  hand_->type_characters(U"Hola");
  key(computer::vk::kEnter);
  EXPECT_EQ(page(app, R"(return await until(() => document.querySelector(".chat-column > .alert")?.textContent, "the refusal");)"),
            "Acepta primero la conexión con Google Cloud.");
  look("refused");

  // Signed in, the person accepts the connection from the card: the card says it is ready, and the
  // refusal that asked for it goes.
  write_file(credentials, R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  press(app, R"(button(document.querySelector(".connection-card"), "Aceptar y conectar Google Cloud"))", "Aceptar y conectar Google Cloud");
  const json connected = page(app, std::string(kLayoutSettling) + R"(
    const ready = await until(() => document.querySelector(".connection-card [role=status]")?.textContent, "the connection ready");
    await settledOn([".chat-column", ".messages", ".connection-card", ".chat-column > .alert"]);
    return {ready, refusal: document.querySelector(".chat-column > .alert")?.textContent ?? ""};)");
  EXPECT_EQ(connected, (json{{"ready", "La conexión está lista. Ya puedes escribir tu mensaje."}, {"refusal", ""}}));
  look("connected");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
