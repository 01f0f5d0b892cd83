// A first start on an empty profile in the real window, pressed and typed into through XTest: the
// welcome under the connection card fits the window at the usual and the small size, its
// suggestions whole and nothing drawn under another control; a message sent before the connection
// is accepted is refused, and the refusal goes once the connection is made. The card names the
// account and project the build uses and says every failure to sign in in the person's language,
// a sign-in for another account naming both, and what else can be used; the whole history is
// exported from the file menu and the settings, said how many chats and where, its folder opened.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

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

// The connection card as drawn: its texts, and whether each of its lines lies whole inside the card
// and the window (nothing cut at the right edge, nothing under another control of the column).
constexpr const char* kCardSeen = R"(
  const cardSeen = async () => {
    await settledOn([".chat-column", ".connection-card"]);
    const card = document.querySelector(".connection-card");
    const box = card.getBoundingClientRect();
    const inside = (node) => {
      const b = node.getBoundingClientRect();
      return b.left >= box.left - 1 && b.right <= box.right + 1 && b.right <= innerWidth && b.width > 0;
    };
    const lines = [...card.querySelectorAll(".connection-identity, .connection-sign-in, .connection-failure, .other-provider, .connection-actions button")];
    const text = (selector) => card.querySelector(selector)?.textContent ?? "";
    return {identity: text(".connection-identity"), failure: text(".connection-failure"), other: text(".other-provider"),
            whole: lines.every(inside)};
  };
)";

// A fake "gdbus" first on PATH: the desktop's file manager, as asked to show a file, writes down
// what it was asked and answers that it did.
fs::path fake_file_manager(const fs::path& programs, const fs::path& record) {
  write_file(programs / "gdbus", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{}'\n", record.string()));
  fs::permissions(programs / "gdbus", fs::perms::owner_all);
  return programs;
}

// What the fake file manager was asked, once it has been asked for `wanted`.
std::string asked_to_show(const fs::path& record, const std::string& wanted) {
  for (int look = 0; look < 600; ++look) {
    if (fs::exists(record)) {
      const std::string asked = read_file(record);
      if (asked.find(wanted) != std::string::npos) return asked;
    }
    std::this_thread::sleep_for(50ms);
  }
  return fs::exists(record) ? read_file(record) : std::string("nothing asked");
}

TEST_F(FirstStartWindowTest, EverySignInFailureIsSaidInThePersonsLanguageNamingTheAccountTheBuildUses) {
  const fs::path credentials = home_.path() / "signed-in.json";
  auto variables = environment(json::object(), fake_.host_map_entries());
  variables["GOOGLE_APPLICATION_CREDENTIALS"] = credentials.string();
  AppProcess app(x_.display(), home_.path(), {}, variables);
  ASSERT_TRUE(app.wait_ready(60s));
  press(app, R"(await until(() => document.querySelector(".tour-card") && button(document.querySelector(".tour-card"), "Omitir"), "the tour"))",
        "Omitir");
  choose_language(app, 1, "en");
  const std::string account = vertex::configured_identity().principal;
  const std::string project = vertex::configured_identity().project;
  const std::string identity =
      fmt::format("This build of KAVRO uses the account {} and the Google Cloud project {}.", account, project);
  const std::string none = "No other provider is set up: ";
  const auto card = [&] { return page(app, std::string(kLayoutSettling) + kCardSeen + "return await cardSeen();"); };
  const auto connect = [&](const std::string& said, const std::string& label = "Accept and connect Google Cloud") {
    press(app, fmt::format(R"(button(document.querySelector(".connection-card"), {}))", json(label).dump()), label);
    page(app, fmt::format(R"(return await until(() => document.querySelector(".connection-card [role=alert]")?.textContent === {}, "the reason");)",
                          json(said).dump()));
  };

  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    // Not signed in: the reason in English, the account and project named, no other provider set up.
    connect("Sign in once with gcloud auth application-default login");
    json seen = card();
    EXPECT_EQ(seen["identity"], identity) << size.name();
    EXPECT_EQ(seen["other"].get<std::string>().rfind(none, 0), 0u) << size.name() << ": " << seen.dump();
    EXPECT_EQ(seen["whole"], true) << size.name() << ": " << seen.dump();
    screenshot("first-start-signed-out-en-" + size.name() + ".png");

    // Signed in with another account: both accounts named.
    write_file(credentials, R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
    fake_.peer().enqueue("userinfo", peers::ScriptedAnswer::json(200, R"({"email":"otra@example.com"})"));
    connect(fmt::format("You signed in to Google as otra@example.com, but this build of KAVRO uses {}. No history is sent to another account.",
                        account));
    seen = card();
    EXPECT_EQ(seen["whole"], true) << size.name() << ": " << seen.dump();
    screenshot("first-start-other-account-en-" + size.name() + ".png");
    fs::remove(credentials);
  }

  // The older chat's details say why there is no eligibility to show, never a bare "null".
  const json older = page(app, std::string(kLayoutSettling) + R"(
    const older = document.querySelector("#legacy-chat");
    older.open = true;
    const options = await until(() => older.querySelector(".request-options"), "the request options");
    options.open = true;
    const details = options.querySelector(".gateway-controls .console-card details");
    details.open = true;
    await frames(2);
    details.scrollIntoView({block: "center"});
    await frames(2);
    return details.textContent;)");
  EXPECT_EQ(older, "DetailsNo eligibility preview: it is worked out for the active workspace.");
  screenshot("first-start-older-chat-en.png");

  // The same in Portuguese, and back in Spanish as written.
  choose_language(app, 1, "pt-BR");
  connect("Faça login uma vez com gcloud auth application-default login", "Aceitar e conectar Google Cloud");
  EXPECT_EQ(card()["identity"], fmt::format("Esta versão do KAVRO usa a conta {} e o projeto {} do Google Cloud.", account, project));
  screenshot("first-start-signed-out-pt-BR.png");
  choose_language(app, -2, "es");
  connect("Inicia sesión una vez con gcloud auth application-default login", "Aceptar y conectar Google Cloud");
  EXPECT_EQ(card()["identity"], fmt::format("Esta versión de KAVRO usa la cuenta {} y el proyecto {} de Google Cloud.", account, project));
  screenshot("first-start-signed-out-es.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

TEST_F(FirstStartWindowTest, TheWholeHistoryIsExportedFromTheFileMenuAndTheSettingsOnceConnected) {
  seed_store({question_and_answer("c1", "Viaje", "¿Dónde?", "En Lisboa."), question_and_answer("c2", "Cuentas", "¿Cuánto?", "Doce."),
              question_and_answer("c3", "Receta", "¿Cómo?", "Al horno.")});
  TempDir programs;
  TempDir out;
  const fs::path record = home_.path() / "shown.txt";
  fake_file_manager(programs.path(), record);
  std::vector<std::string> picks;
  for (const WindowSize& size : kTriedSizes) {
    for (const char* place : {"menu", "settings"}) picks.push_back((out.path() / fmt::format("{}-{}.json", place, size.name())).string());
  }
  auto variables = environment(json{{"pick", picks}}, fake_.host_map_entries());
  variables["PATH"] = programs.path().string() + ":" + std::getenv("PATH");
  AppProcess app(x_.display(), home_.path(), {}, variables);
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, "await putTourAside(); return true;");
  choose_language(app, 1, "en");
  // Connected: the cloud card, where the export used to be, is not shown.
  EXPECT_EQ(page(app, R"(return !!document.querySelector(".connection-card");)"), false);

  std::size_t pick = 0;
  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    // From the menu bar's File menu.
    const std::string from_menu = picks[pick++];
    press(app, R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === "File"))", "File");
    press(app, R"([...document.querySelectorAll(".menubar-menu [role=menuitem]")].find((node) => node.textContent === "Export history"))",
          "Export history");
    EXPECT_EQ(page(app, R"(return await until(() => document.querySelector(".export-notice")?.textContent.includes(".json") &&
                                                       document.querySelector(".export-notice span").textContent, "the notice");)"),
              "3 chats exported to:")
        << size.name();
    EXPECT_NE(asked_to_show(record, "file://" + from_menu).find("file://" + from_menu), std::string::npos) << size.name();
    EXPECT_EQ(json::parse(read_file(from_menu))["conversations"].size(), 3u);
    screenshot("export-history-menu-en-" + size.name() + ".png");

    // From the settings, at any time.
    const std::string from_settings = picks[pick++];
    press(app, R"(document.querySelector('.rail-button[data-tour="settings"]'))", "the settings");
    press(app, R"(await until(() => document.querySelector(".settings-dialog") && button(document.querySelector(".settings-dialog"), "Export history"), "the settings' export"))",
          "Export history in the settings");
    EXPECT_EQ(page(app, fmt::format(R"(return await until(() => document.querySelector(".settings-dialog .exported-line")?.textContent.includes({}) &&
                                                               document.querySelector(".settings-dialog .exported-line").textContent, "the line");)",
                                    json(from_settings).dump())),
              "3 chats exported to: " + from_settings)
        << size.name();
    EXPECT_NE(asked_to_show(record, "file://" + from_settings).find("file://" + from_settings), std::string::npos) << size.name();
    screenshot("export-history-settings-en-" + size.name() + ".png");
    key(computer::vk::kEscape);
    page(app, R"(return await until(() => !document.querySelector(".settings-dialog"), "the settings closed");)");
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
