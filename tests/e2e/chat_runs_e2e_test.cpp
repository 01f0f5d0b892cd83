// A chat's runs in the real window, pressed through XTest as a person's hand does: while a
// procedure runs in the chat, the composer's "Enviar" is drawn dimmed and takes no press, and it
// sends once the procedure is over; a decision on an approval card resumes the turn of the card's
// chat, even when the person has gone to another chat before the turn goes on.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's bridge holds back the answers of the command `window.__held.command` names until
// `window.__held.release()`, and records every command the page asks for.
constexpr const char* kHeldAnswers = R"(
  const port = window.webkit.messageHandlers.kavro;
  const post = port.postMessage.bind(port);
  const held = {command: "", count: 0, asked: [], release: null};
  const released = new Promise((resolve) => (held.release = resolve));
  port.postMessage = (body) => {
    held.asked.push(body.cmd);
    const answer = post(body);
    if (body.cmd !== held.command) return answer;
    held.count += 1;
    return released.then(() => answer);
  };
  window.__held = held;
)";

// `typeDraft(text)` puts a text in the message box as typing does.
constexpr const char* kTypeDraft = R"(
  const typeDraft = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
  };
  const sendButton = () => document.querySelector(".composer .composer-submit.send");
)";

class ChatRunsWindowTest : public HandSceneTest {
 protected:
  // Presses `point` with the hand, which then rests on the title: answers what the press reached.
  json press_and_rest(AppProcess& app, const json& point) {
    const json rest = resting_point(app);
    page(app, "window.__clicks = []; window.__moves = []; return true;");
    return press_then_rest(app, point, rest);
  }

  // The colour drawn at a point of the page, just inside the left edge of the box `at` gives.
  std::optional<unsigned long> colour_inside(const json& box) {
    const auto window = find_window(x_.display(), "KAVRO");
    if (!window || !box.is_object()) return std::nullopt;
    return screen_pixel(x_.display(), window->x + box["left"].get<int>() + 4, window->y + box["y"].get<int>());
  }
};

// The send button's state and where it is drawn: the middle of its box, and the left edge.
constexpr const char* kSendButton = R"(
  const send = sendButton();
  const box = send.getBoundingClientRect();
  return {disabled: send.disabled, x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2), left: Math.round(box.left),
          stop: !!document.querySelector(".composer .composer-stop")};)";

// A procedure runs in the chat (its answer held back by the page's bridge). The person types a
// message: "Enviar" is drawn dimmed beside "Detener", and a press on it sends nothing and leaves the
// text in the box. Once the procedure is over, "Enviar" is drawn lit and the same press sends.
TEST_F(ChatRunsWindowTest, EnviarIsDimmedWhileAProcedureRunsAndSendsOnceItIsOver) {
  seed_store({});
  fake_.peer().enqueue_matching("generate", peers::body_contains("Sigues ah"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Sí, aquí sigo.")}, "STOP", 20)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, std::string(kHeldAnswers) + kRecordedHand + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector(".new-chat-folder"), "the new chat");
    window.__held.command = "agent_skill_run";
    document.querySelector('.rail-button[data-tour="plugins"]').click();
    await until(() => { const run = button(document, "Ejecutar procedimiento"); return run && !run.disabled; }, "the procedure ready");
    return true;)");
  press(app, R"(button(document, "Ejecutar procedimiento"))", "Ejecutar procedimiento");
  const json refused = page(app, std::string(kTypeDraft) + kLayoutSettling + R"(
    await until(() => window.__held.count > 0 && document.querySelector(".chat-column[aria-busy=true]"), "the procedure under way");
    typeDraft("¿Sigues ahí?");
    await settledOn([".composer"]);
    await frames(2);)" + kSendButton);
  ASSERT_TRUE(refused.is_object());
  EXPECT_EQ(refused["disabled"], true);
  EXPECT_EQ(refused["stop"], true);
  const auto dimmed = colour_inside(refused);
  screenshot("chat-runs-procedure-under-way-1600x1000.png");
  EXPECT_EQ(press_and_rest(app, refused), "nothing");
  EXPECT_EQ(page(app, R"(
    return [document.querySelector(".composer textarea").value, window.__held.asked.filter((cmd) => cmd === "vertex_send").length];)"),
            json::parse(R"(["¿Sigues ahí?", 0])"));
  sized(app, 1024, 700);
  screenshot("chat-runs-procedure-under-way-1024x700.png");
  sized(app, 1600, 1000);

  const json free = page(app, std::string(kTypeDraft) + kLayoutSettling + R"(
    window.__held.release();
    await until(() => !document.querySelector(".chat-column[aria-busy=true]") && !sendButton().disabled, "the procedure over");
    await settledOn([".composer"]);
    await frames(2);)" + kSendButton);
  ASSERT_TRUE(free.is_object());
  EXPECT_EQ(free["disabled"], false);
  const auto lit = colour_inside(free);
  ASSERT_TRUE(dimmed && lit);
  EXPECT_NE(*dimmed, *lit) << "Enviar is drawn the same refusing and taking presses";
  screenshot("chat-runs-procedure-over-1600x1000.png");
  EXPECT_EQ(press_and_rest(app, free), "Enviar ↑");
  EXPECT_EQ(page(app, R"(
    const answer = await until(() => [...document.querySelectorAll("article.message.assistant")].at(-1)?.innerText.includes("aquí sigo")
        && !document.querySelector(".pending-turn"), "the answer");
    return [document.querySelector(".composer textarea").value, window.__held.asked.filter((cmd) => cmd === "vertex_send").length];)"),
            json::parse(R"(["", 1])"));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// Every frame of the shown chat from now on: whether it shows a running turn, the resumed answer,
// an error, or a composer that offers a stop or is busy.
constexpr const char* kWatchShownChat = R"(
  window.__seen = [];
  const watch = () => {
    const texts = [...document.querySelectorAll(".messages article.message")].map((node) => node.innerText).join("\n");
    const seen = [];
    if (document.querySelector(".pending-turn")) seen.push("running turn");
    if (texts.includes("recordatorio")) seen.push("the resumed chat's messages");
    if (document.querySelector(".chat-column > .alert")) seen.push("error: " + document.querySelector(".chat-column > .alert").textContent);
    if (document.querySelector(".composer .composer-stop")) seen.push("Detener");
    for (const entry of seen) if (!window.__seen.includes(entry)) window.__seen.push(entry);
    if (!window.__stopWatching) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
)";

// The chat's own messages as the store holds them.
constexpr const char* kStoredMessages = R"(
  const stored = async (name) => {
    const snapshot = await window.__KAVRO_IPC__.invoke("vertex_snapshot", {});
    const chat = snapshot.conversations.find((entry) => entry.messages.some((message) => String(message.content).includes(name)));
    return chat ? chat.messages.map((message) => [message.role, String(message.content)]) : [];
  };
)";

// A turn in chat A waits for its card; the person presses "Permitir" and, before the decision has
// come back, goes to chat B. The write is done and the turn goes on in A; B shows nothing of it
// (no running turn, no answer, no error, no stop) and its messages stay as they were. Back in A, the
// turn's answer is there.
TEST_F(ChatRunsWindowTest, ADecisionResumesTheTurnOfItsOwnChatWhileAnotherIsShown) {
  seed_store({question_and_answer("otra", "Otra conversación", "¿Cuánto es dos más dos?", "Cuatro.")});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  fake_.peer().enqueue_matching("generate", peers::body_contains("nota.txt"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Listo: la nota del recordatorio quedó escrita.")}, "STOP", 40)}));
  const std::vector<json> parts{peers::text_part("Preparo el recordatorio."),
                                peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", "nota.txt"}, {"text", "comprar pan\n"}})};
  fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe el recordatorio"), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await startTurn("Escribe el recordatorio de comprar pan");
    return await until(() => document.querySelectorAll(".approval-card").length === 1 && !busy()
                             && !button(approvalCard("nota.txt"), "Permitir").disabled, "the approval card lit");)");
  const json allow = page(app, std::string(kHeldAnswers) + kRecordedHand + R"(
    window.__held.command = "agent_decide";
    return await target(button(approvalCard("nota.txt"), "Permitir"), "Permitir");)");
  press(allow);
  page(app, R"(return await until(() => window.__held.count > 0, "the decision asked");)");
  press(app, R"([...document.querySelectorAll(".conversation-row")].find((row) => row.textContent.includes("Otra conversación")).querySelector(".conversation-select"))",
        "the other chat");
  page(app, std::string(kWatchShownChat) + R"(
    await until(() => document.querySelector(".conversation-row.selected")?.textContent.includes("Otra conversación")
        && [...document.querySelectorAll(".messages article.message")].some((node) => node.innerText.includes("Cuatro.")), "the other chat shown");
    window.__seen = [];
    window.__held.release();
    return true;)");

  const json resumed = page(app, std::string(kStoredMessages) + R"(
    let messages = [];
    for (const started = Date.now(); ; await new Promise((resolve) => setTimeout(resolve, 50))) {
      messages = await stored("recordatorio");
      const running = await window.__KAVRO_IPC__.invoke("vertex_running", {});
      if (messages.at(-1)?.[1].includes("quedó escrita") && running.length === 0) break;
      if (Date.now() - started > 60000) throw "the turn never resumed in its own chat: " + JSON.stringify([messages.at(-1), window.__seen]);
    }
    await until(() => window.__held.asked.includes("vertex_resume") && !document.querySelector(".chat-column[aria-busy=true]"), "the decision over");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    window.__stopWatching = true;
    return {last: messages.at(-1), seen: window.__seen, other: await stored("dos más dos")};)");
  EXPECT_EQ(resumed, json::parse(R"({"last": ["assistant", "Listo: la nota del recordatorio quedó escrita."], "seen": [],
                                     "other": [["user", "¿Cuánto es dos más dos?"], ["assistant", "Cuatro."]]})"));
  EXPECT_EQ(read_file(folder / "nota.txt"), "comprar pan\n");
  screenshot("chat-runs-other-chat-after-decision-1600x1000.png");

  press(app, R"([...document.querySelectorAll(".conversation-row")].find((row) => !row.textContent.includes("Otra conversación")).querySelector(".conversation-select"))",
        "the chat of the card");
  EXPECT_EQ(page(app, R"(
    const answer = await until(() => [...document.querySelectorAll(".messages article.message.assistant")].at(-1)?.innerText.includes("quedó escrita")
        && !busy(), "the resumed answer in its chat");
    return [document.querySelectorAll(".approval-card").length, !!document.querySelector(".chat-column > .alert")];)"),
            json::parse("[0, false]"));
  screenshot("chat-runs-card-chat-resumed-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("chat-runs-card-chat-resumed-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
