// An answer stopped in the real window, and a code block copied, with real keys and clicks at a
// small laptop's size and a large screen's. "Detener" while an answer streams keeps the words it
// had shown, marked as stopped, with no failure line beside them and the message box left as the
// send left it; the next turn sends them to the model as its own part. A code block's copy button
// copies the code without its fences, pressed with the pointer or reached with Tab and pressed
// with Enter, its focus drawn; the system clipboard then holds the code.
#include "e2e/page_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kavro::testing {
namespace {

using nlohmann::json;

constexpr const char* kHelpers = R"js(
  const middle = (node) => { const r = node.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
  const typeDraft = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.focus();
  };
  const lastAnswer = () => [...document.querySelectorAll(".messages article.message.assistant")].at(-1);
  const running = () => document.querySelector(".pending-turn") || document.querySelector(".composer .composer-stop");
)js";

// The text the system clipboard holds, as another program reads it.
std::string clipboard_text(const std::string& display) {
  const std::string command = "DISPLAY=" + display + " xclip -selection clipboard -o 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  std::array<char, 256> buffer{};
  for (std::size_t read; (read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) text.append(buffer.data(), read);
  pclose(pipe);
  return text;
}

class StopAndCopyWindowTest : public PageSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  StopAndCopyWindowTest() : PageSceneTest(kHelpers) {}

  void click(const json& point) {
    ASSERT_TRUE(point.is_array()) << point.dump();
    EXPECT_TRUE(click_at(x_.display(), window_.x + point[0].get<int>(), window_.y + point[1].get<int>()));
  }
  // Waits until the clipboard holds `expected`; answers what it held last.
  std::string clipboard_becomes(const std::string& expected) {
    std::string held;
    for (int attempt = 0; attempt < 600 && (held = clipboard_text(x_.display())) != expected; ++attempt) {
      (void)run("await frames(3); return true;");
    }
    return held;
  }
};

TEST_P(StopAndCopyWindowTest, AStoppedAnswerKeepsTheWordsItShowedAndTheNextTurnSendsThem) {
  const WindowSize size = GetParam();
  seed_store({question_and_answer("c1", "Cuentos", "Hola", "Hola, ¿qué te cuento?")});
  std::vector<json> events;
  for (int i = 0; i < 60; ++i) events.push_back(peers::model_chunk({peers::text_part("parte " + std::to_string(i) + " ")}));
  events.push_back(peers::model_chunk({peers::text_part("fin")}, "STOP", 10));
  fake_.peer().enqueue_matching("generate", peers::body_contains("Cuéntame una historia larga"),
                                peers::model_stream(events, std::chrono::milliseconds(100)));
  start_app();
  resize(size);
  start_in_the_composer();
  ASSERT_TRUE(run("typeDraft('Cuéntame una historia larga'); return true;"));
  press("Return");
  // Some words shown, then "Detener" pressed where it is drawn.
  const auto stop = run(R"js(
    await until(() => document.querySelector(".messages").innerText.includes("parte 2"), "some words shown");
    return middle(await until(() => document.querySelector(".composer .composer-stop"), "Detener"));)js");
  ASSERT_TRUE(stop);
  click(*stop);
  const json shown = state(R"js(
    await until(() => !running() && lastAnswer()?.querySelector(".message-stopped"), "the stopped answer");
    const snapshot = await window.__KAVRO_IPC__.invoke("vertex_snapshot", {});
    const stored = snapshot.conversations.find((chat) => chat.id === "c1").messages.at(-1);
    await until(() => lastAnswer().querySelector(".message-body").innerText.trim() === stored.content.trim(), "the kept words drawn");
    await frames(2);
    const body = lastAnswer().querySelector(".message-body").getBoundingClientRect();
    const mark = lastAnswer().querySelector(".message-stopped");
    // The mark says it: no failure line beside it, and the box as the send left it, empty.
    const alert = document.querySelector(".chat-column p.alert");
    return {content: stored.content, stopped: stored.stopped, mark: mark.innerText, under: mark.getBoundingClientRect().top >= body.bottom,
            alert: alert ? alert.innerText : null, draft: document.querySelector(".composer textarea").value};)js");
  ASSERT_TRUE(shown.is_object());
  const std::string kept = shown["content"].get<std::string>();
  EXPECT_TRUE(kept.starts_with("parte 0 parte 1 parte 2 ")) << kept;
  EXPECT_EQ(kept.find("fin"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Me detuve"), std::string::npos) << kept;
  EXPECT_EQ(shown["stopped"], true);
  EXPECT_EQ(shown["mark"], "Respuesta detenida");
  EXPECT_EQ(shown["under"], true);
  EXPECT_EQ(shown["alert"], nullptr);
  EXPECT_EQ(shown["draft"], "");
  screenshot("stop-keeps-words-" + size.name() + ".png");

  // "continúa": the model is sent the kept words as its part, after the question.
  fake_.peer().enqueue_matching("generate", peers::body_contains("La última petición humana es: continúa"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Y el faro siguió encendido.")}, "STOP", 30)}));
  ASSERT_TRUE(run("typeDraft('continúa'); return true;"));
  press("Return");
  ASSERT_TRUE(state(R"js(
    return await until(() => !running() && lastAnswer()?.innerText.includes("Y el faro siguió encendido."), "the next answer");)js")
                  .is_boolean());
  json body;
  for (const auto& request : fake_.peer().received("generate")) {
    if (request.body.find("La última petición humana es: continúa") != std::string::npos) body = json::parse(request.body);
  }
  ASSERT_TRUE(body.is_object());
  const json& contents = body["contents"];
  ASSERT_GE(contents.size(), 3u);
  EXPECT_EQ(contents[contents.size() - 2], (json{{"parts", {{{"text", kept}}}}, {"role", "model"}}));
  EXPECT_EQ(contents[contents.size() - 3]["parts"].back()["text"], "Cuéntame una historia larga");
  screenshot("stop-then-continue-" + size.name() + ".png");

  // In English and in Portuguese, chosen with the keys in the settings' language list, the notice
  // speaks the person's language; the kept words stay as written.
  std::string words = kept;
  while (!words.empty() && words.back() == ' ') words.pop_back();
  const std::pair<const char*, const char*> languages[] = {{"en", "Answer stopped"}, {"pt-BR", "Resposta interrompida"}};
  for (const auto& [locale, notice] : languages) {
    ASSERT_TRUE(run(R"js(
      document.querySelector('.rail-button[data-tour="settings"]').click();
      const list = await until(() => document.querySelector(".settings-dialog select"), "the language list");
      list.focus();
      return document.activeElement === list;)js"));
    press("Down");
    ASSERT_TRUE(run(fmt::format(R"js(
      await until(() => document.documentElement.lang === "{}", "the language {}");
      return true;)js", locale, locale)));
    press("Escape");
    const json marked = state(R"js(
      await until(() => !document.querySelector(".settings-dialog"), "the settings closed");
      const stopped = [...document.querySelectorAll(".messages article.message.assistant")].find((node) => node.querySelector(".message-stopped"));
      stopped.scrollIntoView({block: "center"});
      await frames(3);
      return [stopped.querySelector(".message-body").innerText.trim(), stopped.querySelector(".message-stopped").innerText];)js");
    EXPECT_EQ(marked, json::array({words, notice})) << locale;
    screenshot(fmt::format("stop-keeps-words-{}-{}.png", locale, size.name()));
  }
}

TEST_P(StopAndCopyWindowTest, ACodeBlockIsCopiedWithoutItsFencesByAClickAndByKeys) {
  const WindowSize size = GetParam();
  seed_store({question_and_answer("c1", "Código", "¿Cómo saludo en Python y en shell?",
                                  "En Python:\n\n```python\nprint('hola')\nx = 1\n```\n\nY en shell:\n\n```sh\necho hola\n\necho adiós\n```\n")});
  start_app();
  resize(size.width, size.height,
         "await putTourAside(); document.querySelector('.startup-layer button')?.click();"
         "await until(() => !document.querySelector('.startup-layer') && document.querySelectorAll('.code-block .code-copy').length === 2, 'the code blocks');"
         "await frames(2);");

  // The pointer over the first block shows its button; a click copies the code.
  const auto first = run(R"js(
    const block = document.querySelectorAll(".code-block")[0];
    block.scrollIntoView({block: "center"});
    await frames(3);
    return middle(block);)js");
  ASSERT_TRUE(first);
  EXPECT_TRUE(move_pointer(x_.display(), window_.x + (*first)[0].get<int>(), window_.y + (*first)[1].get<int>()));
  const auto button = run(R"js(
    const copy = document.querySelectorAll(".code-block .code-copy")[0];
    await until(() => getComputedStyle(copy).opacity === "1", "the copy button shown on hover");
    return middle(copy);)js");
  ASSERT_TRUE(button);
  click(*button);
  EXPECT_EQ(state(R"js(
    return await until(() => document.querySelectorAll(".code-block .code-copy")[0].innerText.trim(), "the copy told");)js"),
            "Copiado");
  EXPECT_EQ(clipboard_becomes("print('hola')\nx = 1"), "print('hola')\nx = 1");
  screenshot("code-copied-by-click-" + size.name() + ".png");

  // From the composer, Shift+Tab goes back to the second block's button; its focus is drawn and
  // Enter copies it.
  ASSERT_TRUE(run(R"js(
    const box = document.querySelector(".composer textarea");
    box.focus();
    await frames(2);
    return document.activeElement === box;)js"));
  const std::string second = "document.querySelectorAll('.code-block .code-copy')[1]";
  bool reached = false;
  for (int step = 0; step < 40 && !reached; ++step) {
    press("Tab", {"Shift_L"});
    const auto focused = run("await frames(2); return document.activeElement === " + second + ";");
    ASSERT_TRUE(focused);
    reached = focused->get<bool>();
  }
  ASSERT_TRUE(reached) << "the second block's copy button is not reached with Shift+Tab";
  const json focus = state(R"js(
    const copy = document.querySelectorAll(".code-block .code-copy")[1];
    await frames(2);
    const style = getComputedStyle(copy);
    return {shown: style.opacity, outline: style.outlineStyle, visible: copy.matches(":focus-visible")};)js");
  EXPECT_EQ(focus, (json{{"shown", "1"}, {"outline", "solid"}, {"visible", true}}));
  screenshot("code-copy-focused-" + size.name() + ".png");
  press("Return");
  EXPECT_EQ(state(R"js(
    return await until(() => document.querySelectorAll(".code-block .code-copy")[1].innerText.trim(), "the copy told");)js"),
            "Copiado");
  EXPECT_EQ(clipboard_becomes("echo hola\n\necho adiós"), "echo hola\n\necho adiós");
  screenshot("code-copied-by-keys-" + size.name() + ".png");
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, StopAndCopyWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
