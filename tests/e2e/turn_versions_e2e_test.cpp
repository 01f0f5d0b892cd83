// Editing a sent message and walking the versions of a turn in the real window with real keys, at
// a small laptop's size and a large screen's: Up in the empty message box opens the person's last
// message for editing and Escape leaves it as it was; a failed answer offers "Reintentar" in its
// place; an edit of the first of three turns shows the
// new version alone with its mark, sends the model nothing of the turns set aside, and the mark's
// arrow goes back to the earlier version with the focus kept on it; a word only the earlier version
// holds is found by the chat list's search, whose result shows that version; a chat's own window
// shows the version chosen in the main window, and the main window the one chosen there.
#include "e2e/page_scene.hpp"
#include "vertex/store/chat_versions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <thread>

namespace kavro::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kVersionHelpers = R"js(
  const bodies = () => [...document.querySelectorAll(".messages article.message[id^=message-] .message-body")].map((node) => node.textContent.trim());
  const settled = () => !document.querySelector(".pending-turn") && !document.querySelector(".chat-column[aria-busy=true]");
  // The versions' mark of the first message: its name for screen readers and its text.
  const firstMark = () => {
    const mark = document.querySelector("#message-0 .version-switch");
    return mark ? mark.getAttribute("aria-label") + " " + mark.innerText.replace(/\s+/g, "") : null;
  };
)js";

// A chat of three turns, each question stored with its time.
records::Conversation three_turns() {
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Viaje";
  const char* turns[][2] = {{"¿Qué llevo a la montaña?", "Ropa de abrigo y agua."},
                            {"¿Y para dormir?", "Un saco de dormir."},
                            {"¿Cuántos días?", "Tres días bastan."}};
  std::uint64_t time = 1'700'000'000'000;
  for (const auto& turn : turns) {
    chat.messages.emplace_back(json{{"role", "user"}, {"content", turn[0]}, {"status", "COMPLETE"}, {"time", time += 1000}});
    chat.messages.emplace_back(json{{"role", "assistant"}, {"content", turn[1]}});
  }
  return chat;
}

class TurnVersionsWindowTest : public PageSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  TurnVersionsWindowTest() : PageSceneTest(kVersionHelpers) {}

  // Opens the first message for editing by keys and sends `typed` as its new version.
  void edit_first_message(const std::string& typed) {
    // The first message's Editar takes the focus as Tab through the list brings it there; Return opens it.
    ASSERT_TRUE(run("document.querySelector('#message-0 .message-edit').focus(); return true;"));
    press("Return");
    ASSERT_TRUE(run(R"js(
      const box = await until(() => document.querySelector("#message-0 .message-editor textarea"), "the edit box");
      await until(() => document.activeElement === box, "the box focused");
      box.select(); return true;)js"));
    // The old text goes with a real key; the new one is set as the box's text (its accents and signs
    // are no keys of the test keyboard).
    press("BackSpace");
    ASSERT_TRUE(run(fmt::format(R"js(
      const box = await until(() => document.activeElement.matches("#message-0 textarea") && document.activeElement.value === "" && document.activeElement, "the box emptied");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, {});
      box.dispatchEvent(new Event("input", {{bubbles: true}}));
      return true;)js", json(typed).dump())));
    press("Return");
  }

  // A window of the size given on a chat of three turns, whose first question is edited by keys
  // into one the fake cloud answers.
  void edit_the_first_of_three_turns(const WindowSize& size) {
    seed_store({three_turns()});
    fake_.peer().enqueue_matching("generate", peers::body_contains("¿Qué llevo a la playa?"),
                                  peers::model_stream({peers::model_chunk({peers::text_part("Crema solar y sombrero.")}, "STOP", 20)}));
    start_app();
    resize(size);
    start_in_the_composer();
    edit_first_message("¿Qué llevo a la playa?");
  }

  // A script in the window `window` (a chat's own window is "chat-<id>"), after the helpers.
  std::optional<json> run_in(const std::string& window, const std::string& body) {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kLayoutSettling + kVersionHelpers + body, 90s, window);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << window << ": " << (answer ? answer->dump() : "no answer");
      return std::nullopt;
    }
    return (*answer)["ok"];
  }

  // Waits until the page of chat c1's own window has started (a script sent while it still loads
  // is lost with the page it began in, and is sent again).
  bool chat_window_started() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = app_->script("return document.body?.dataset.ready === 'true' && window.__KAVRO_CHAT__ === 'c1';", 10s, "chat-c1");
      if (answer && answer->value("ok", json()) == true) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};


TEST_P(TurnVersionsWindowTest, UpInTheEmptyBoxEditsTheLastMessageAndEscapeLeavesItAsItWas) {
  const WindowSize size = GetParam();
  seed_store({three_turns()});
  start_app();
  resize(size);
  start_in_the_composer();
  press("Up");
  const auto opened = run(R"js(
    const box = await until(() => document.querySelector("#message-4 .message-editor textarea"), "the edit box");
    await until(() => document.activeElement === box, "the box focused");
    return box.value;)js");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "¿Cuántos días?");
  press("x");
  screenshot("turn-edit-open-" + size.name() + ".png");
  press("Escape");
  const auto closed = run(R"js(
    await until(() => !document.querySelector(".message-editor"), "the box closed");
    const edit = document.querySelector("#message-4 .message-edit");
    await until(() => document.activeElement === edit, "the focus on Editar");
    return {texts: bodies(), shown: getComputedStyle(edit).opacity === "1"};)js");
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, (json{{"texts", {"¿Qué llevo a la montaña?", "Ropa de abrigo y agua.", "¿Y para dormir?", "Un saco de dormir.",
                                      "¿Cuántos días?", "Tres días bastan."}},
                           {"shown", true}}));
  screenshot("turn-edit-cancelled-" + size.name() + ".png");
}

// Passes once the host keeps the versions of a turn (vertex_send's `edit`, vertex_version).
TEST_P(TurnVersionsWindowTest, AnEditOfTheFirstTurnShowsItsVersionAloneAndTheArrowGoesBack) {
  const WindowSize size = GetParam();
  edit_the_first_of_three_turns(size);
  const auto edited = state(R"js(
    await until(() => settled() && bodies().length === 2 && bodies()[1] === "Crema solar y sombrero.", "the new version", () => JSON.stringify(bodies()));
    const mark = document.querySelector("#message-0 .version-switch");
    return {texts: bodies(), mark: mark && mark.getAttribute("aria-label")};)js");
  EXPECT_EQ(edited, (json{{"texts", {"¿Qué llevo a la playa?", "Crema solar y sombrero."}}, {"mark", "Versión 2 de 2"}}));
  // The model is sent the shown path only: nothing of the turns set aside.
  const auto requests = fake_.peer().received("generate");
  ASSERT_FALSE(requests.empty());
  const std::string& asked = requests.back().body;
  for (const char* old : {"montaña", "Ropa de abrigo", "saco de dormir", "Tres días"}) EXPECT_EQ(asked.find(old), std::string::npos) << old;
  screenshot("turn-version-2-" + size.name() + ".png");

  ASSERT_TRUE(run("document.querySelector('#message-0 .version-previous').focus(); return true;"));
  press("Return");
  const auto back = state(R"js(
    await until(() => settled() && bodies().length === 6, "the earlier version", () => JSON.stringify(bodies()));
    const previous = document.querySelector("#message-0 .version-previous");
    return {texts: bodies(), mark: document.querySelector("#message-0 .version-switch").getAttribute("aria-label"),
            focused: document.activeElement === previous};)js");
  EXPECT_EQ(back, (json{{"texts", {"¿Qué llevo a la montaña?", "Ropa de abrigo y agua.", "¿Y para dormir?", "Un saco de dormir.",
                                   "¿Cuántos días?", "Tres días bastan."}},
                        {"mark", "Versión 1 de 2"},
                        {"focused", true}}));
  screenshot("turn-version-1-" + size.name() + ".png");

  // The controls and the mark in the other two languages, chosen by keys in the settings.
  const struct {
    int steps;
    const char* locale;
    json words;
  } languages[] = {
      {1, "en", {{"edit", "Edit"}, {"regenerate", "Regenerate"}, {"mark", "Version 1 of 2"}, {"next", "Next version"}}},
      {1, "pt-BR", {{"edit", "Editar"}, {"regenerate", "Regenerar"}, {"mark", "Versão 1 de 2"}, {"next", "Próxima versão"}}},
  };
  for (const auto& language : languages) {
    choose_language(language.steps, language.locale);
    const auto words = state(R"js(
      const named = (node) => node && (node.getAttribute("aria-label") || node.textContent.trim());
      (await until(() => settled() && document.querySelector("#message-0 .version-switch"), "the mark")).scrollIntoView({block: "center"});
      return {edit: named(document.querySelector("#message-0 .message-edit")),
              regenerate: named(document.querySelector("#message-1 .message-regenerate")),
              mark: document.querySelector("#message-0 .version-switch").getAttribute("aria-label"),
              next: named(document.querySelector("#message-0 .version-next"))};)js");
    EXPECT_EQ(words, language.words) << language.locale;
    screenshot(std::string("turn-version-1-") + language.locale + "-" + size.name() + ".png");
  }
}

// Passes once the host keeps the versions of a turn: a retry replaces the failed answer.
TEST_P(TurnVersionsWindowTest, AFailedAnswerOffersReintentarInItsPlaceWhichAnswersTheSameMessage) {
  const WindowSize size = GetParam();
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Clima";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "¿Llueve en Lima?"}, {"status", "ERROR_NO_AUTO_RETRY"}, {"time", 1'700'000'000'000}});
  chat.messages.emplace_back(json{{"role", "assistant"},
                                  {"content", "No pude terminar esto: HTTP 500\n\nLo que ya hice se conserva. Escribe «continúa» cuando quieras y retomo sin repetir nada."},
                                  {"error", "HTTP 500"},
                                  {"verification", "PARTIAL_OBSERVED_FAILURE"}});
  seed_store({chat});
  fake_.peer().enqueue_matching("generate", peers::body_contains("Llueve en Lima"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Hoy no llueve.")}, "STOP", 20)}));
  start_app();
  resize(size);
  start_in_the_composer();
  const auto offered = run(R"js(
    const retry = await until(() => document.querySelector("#message-1 .message-retry"), "Reintentar");
    retry.focus();
    return {label: retry.textContent, regenerate: !!document.querySelector("#message-1 .message-regenerate")};)js");
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (json{{"label", "Reintentar"}, {"regenerate", false}}));
  screenshot("turn-retry-offered-" + size.name() + ".png");
  press("Return");
  const auto answered = state(R"js(
    await until(() => settled() && bodies().includes("Hoy no llueve."), "the new answer", () => JSON.stringify(bodies()));
    return {texts: bodies(), draft: document.querySelector(".composer textarea").value};)js");
  EXPECT_EQ(answered, (json{{"texts", {"¿Llueve en Lima?", "Hoy no llueve."}}, {"draft", ""}}));
  screenshot("turn-retried-" + size.name() + ".png");
}

// A word only the earlier version of the first turn holds: the chat list's search finds it there,
// and its result shows that version, with its mark, at the message, marked.
TEST_P(TurnVersionsWindowTest, ASearchHitInTheVersionSetAsideOpensThatVersionAtTheMessage) {
  const WindowSize size = GetParam();
  edit_the_first_of_three_turns(size);
  ASSERT_EQ(state(R"js(
    await until(() => settled() && bodies().length === 2 && bodies()[1] === "Crema solar y sombrero.", "the new version", () => JSON.stringify(bodies()));
    return firstMark();)js"),
            "Versión 2 de 2 ‹2/2›");

  press("k", {"Control_L"});
  ASSERT_TRUE(run("return await until(() => document.activeElement?.matches('.sidebar-search'), 'the search box') && true;"));
  for (const char* key : {"s", "a", "c", "o"}) press(key);
  EXPECT_EQ(state(R"js(
    const rows = () => [...document.querySelectorAll(".found-message")].map((row) => row.querySelector(".found-snippet").textContent);
    return await until(() => rows().length === 1 && rows(), "the result in the earlier version", () => JSON.stringify(rows()));)js"),
            json::array({"Un saco de dormir."}));
  screenshot("turn-version-found-" + size.name() + ".png");
  press("Down");
  press("Return");
  const auto opened = state(R"js(
    await until(() => settled() && bodies().length === 6 && firstMark()?.startsWith("Versión 1"), "the earlier version", () => JSON.stringify(bodies()));
    const found = CSS.highlights && CSS.highlights.get("kavro-found");
    await until(() => found && [...found].some((range) => range.toString() === "saco"), "the word marked");
    const list = document.querySelector(".messages").getBoundingClientRect();
    const message = document.getElementById("message-3").getBoundingClientRect();
    await frames(2);
    return {texts: bodies(), mark: firstMark(), inView: message.bottom > list.top && message.top < list.bottom};)js");
  EXPECT_EQ(opened, (json{{"texts", {"¿Qué llevo a la montaña?", "Ropa de abrigo y agua.", "¿Y para dormir?", "Un saco de dormir.",
                                     "¿Cuántos días?", "Tres días bastan."}},
                          {"mark", "Versión 1 de 2 ‹1/2›"},
                          {"inView", true}}));
  screenshot("turn-version-found-opened-" + size.name() + ".png");
}

// Two versions of the first turn, the newer shown: the earlier chosen in the main window shows in
// the chat's own window as it opens, and the newer chosen again there shows in the main window.
TEST_P(TurnVersionsWindowTest, ASecondWindowOnTheChatShowsTheVersionChosenInTheFirst) {
  const WindowSize size = GetParam();
  records::Conversation chat = three_turns();
  ASSERT_TRUE(vertex::set_aside(chat, 0));
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "¿Qué llevo a la playa?"}, {"status", "COMPLETE"}, {"time", 1'700'000'009'000}});
  chat.messages.emplace_back(json{{"role", "assistant"}, {"content", "Crema solar y sombrero."}});
  seed_store({chat});
  start_app();
  resize(size);
  start_in_the_composer();
  ASSERT_TRUE(run(R"js(
    await until(() => firstMark() === "Versión 2 de 2 ‹2/2›", "the newer version", firstMark);
    document.querySelector("#message-0 .version-previous").focus(); return true;)js"));
  press("Return");
  ASSERT_EQ(state("return await until(() => settled() && bodies().length === 6 && firstMark(), 'the earlier version', firstMark);"),
            "Versión 1 de 2 ‹1/2›");

  ASSERT_TRUE(run("await window.__KAVRO_IPC__.invoke('window_open_chat', {id: 'c1'}); return true;"));
  ASSERT_TRUE(chat_window_started());
  const auto other = run_in("chat-c1", R"js(
    await until(() => bodies().length === 6 && firstMark(), "the chat in its window", () => JSON.stringify(bodies()));
    return {texts: bodies(), mark: firstMark()};)js");
  EXPECT_EQ(other, (json{{"texts", {"¿Qué llevo a la montaña?", "Ropa de abrigo y agua.", "¿Y para dormir?", "Un saco de dormir.",
                                    "¿Cuántos días?", "Tres días bastan."}},
                         {"mark", "Versión 1 de 2 ‹1/2›"}}));

  // The other way: the newer version chosen in the chat's window shows in the main window.
  ASSERT_TRUE(run_in("chat-c1", "document.querySelector('#message-0 .version-next').click(); return true;"));
  EXPECT_EQ(state(R"js(
    await until(() => settled() && bodies().length === 2 && firstMark()?.startsWith("Versión 2"), "the newer version", () => JSON.stringify(bodies()));
    return {texts: bodies(), mark: firstMark()};)js"),
            (json{{"texts", {"¿Qué llevo a la playa?", "Crema solar y sombrero."}}, {"mark", "Versión 2 de 2 ‹2/2›"}}));
  // The main window on its own, as it shows the version chosen in the other.
  app_->send(json{{"id", "close"}, {"close", "chat-c1"}});
  ASSERT_TRUE(run("document.querySelector('.startup-layer button')?.click();"
                  "await until(() => !document.querySelector('.startup-layer') && settled(), 'the main window'); await frames(2); return true;"));
  screenshot("turn-version-second-window-" + size.name() + ".png");
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, TurnVersionsWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
