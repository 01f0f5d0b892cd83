// "Detener" while a turn's approval cards wait, in the real window, pressed through XTest as a
// person's hand does: the stop withdraws the cards, the journal tells their writes withdrawn and
// the turn's mission stopped, and nothing pressed afterwards writes a file.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's bridge holds back the answers of the chat's agent state (the poll's, and the one the
// stop asks for) while `holding`, so that the cards stay drawn after the stop, and records which
// commands were answered. `release` lets the held answers go.
constexpr const char* kHeldAgentState = R"(
  const port = window.webkit.messageHandlers.kavro;
  const post = port.postMessage.bind(port);
  const held = {holding: true, count: 0, answered: [], release: null};
  const released = new Promise((resolve) => (held.release = () => { held.holding = false; resolve(); }));
  port.postMessage = (body) => {
    const answer = post(body);
    answer.then(() => held.answered.push(body.cmd), () => held.answered.push(body.cmd));
    if (!held.holding || body.cmd !== "agent_snapshot") return answer;
    held.count += 1;
    return released.then(() => answer);
  };
  window.__held = held;
)";

// The journal's own account of the shown chat: each operation's status and each mission's.
constexpr const char* kJournal = R"(
  const journal = async () => {
    const chat = (await window.__KAVRO_IPC__.invoke("vertex_snapshot", {})).selected;
    const agent = await window.__KAVRO_IPC__.invoke("agent_snapshot", {id: chat});
    return {operations: agent.operations.map((operation) => [operation.proposal.path, operation.status]),
            missions: [...new Set(agent.missions.map((mission) => mission.status))]};
  };
)";

class ApprovalStopWindowTest : public HandSceneTest {};

// A turn leaves two writes waiting for their cards; the composer offers "Detener" beside "Enviar".
// The person presses it. A card still drawn takes the person's "Permitir" after the stop: the
// refusal is shown and nothing is written. Then the cards are gone, the turn's step tells both
// writes not carried out and its mission's phases leave them out, the journal has both withdrawn
// and the mission stopped, "Enviar" is offered, and the folder stays empty.
TEST_F(ApprovalStopWindowTest, DetenerWithdrawsTheWaitingCardsAndNothingPressedLaterWritesAFile) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  std::vector<json> parts{peers::text_part("Preparo las notas.")};
  for (const char* file : {"uno.txt", "dos.txt"}) {
    parts.push_back(peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", file}, {"text", std::string(file) + "\n"}}));
  }
  fake_.peer().enqueue_matching("generate", peers::body_contains("Crea las notas"), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  fake_.peer().enqueue_matching("generate", peers::body_contains("Qué quedó hecho"),
                                peers::model_stream({peers::model_chunk({peers::text_part("No escribí ningún archivo.")}, "STOP", 40)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, R"(
    await startTurn("Crea las notas uno.txt y dos.txt");
    return await until(() => document.querySelectorAll(".approval-card").length === 2 && !busy(), "two approval cards");)");
  // The composer offers both, each whole inside it and beside the message box, at either size.
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    sized(app, size.width, size.height);
    const json offered = page(app, std::string(kLayoutSettling) + R"(
      await settledOn([".composer"]);
      const form = document.querySelector(".composer").getBoundingClientRect();
      const parts = [document.querySelector(".composer textarea"), ...document.querySelectorAll(".composer .composer-submit")];
      const boxes = parts.map((node) => node.getBoundingClientRect());
      const inside = boxes.every((box) => box.left >= form.left && box.right <= form.right && box.top >= form.top && box.bottom <= form.bottom);
      const apart = boxes.every((box, i) => i === 0 || box.left >= boxes[i - 1].right);
      return {buttons: parts.slice(1).map((button) => [button.className, button.textContent]), inside, apart};)");
    EXPECT_EQ(offered, json::parse(R"({"buttons": [["composer-submit composer-stop", "Detener"], ["primary composer-submit send", "Enviar ↑"]],
                                       "inside": true, "apart": true})"));
    screenshot("approval-stop-cards-waiting-" + size.name() + ".png");
  }
  const json allow = page(app, R"(return await target(button(approvalCard("uno.txt"), "Permitir"), "Permitir of uno.txt", false);)");

  page(app, std::string(kHeldAgentState) + "return true;");
  press(app, R"(document.querySelector(".composer-stop"))", "Detener");
  page(app, R"(return await until(() => window.__held.answered.includes("agent_stop") && window.__held.count > 0, "the stop and a held read");)");
  press(allow);
  EXPECT_EQ(page(app, R"(
    const alert = await until(() => !busy() && document.querySelector(".chat-column > .alert"), "the refused decision");
    return [alert.textContent, document.querySelectorAll(".approval-card").length];)"),
            json::parse(R"(["Esta autorización ya no está pendiente; no se repetirá", 2])"));
  screenshot("approval-stop-refused-press-1600x1000.png");
  EXPECT_TRUE(fs::is_empty(folder));

  const json told = page(app, R"(
    window.__held.release();
    await until(() => document.querySelectorAll(".approval-card").length === 0 && !document.querySelector(".composer-stop") && !busy(), "the withdrawn cards gone");
    const step = await until(() => document.querySelector(".message.assistant .step-summary")?.textContent.includes("no se realizaron")
        && document.querySelector(".message.assistant .step-summary").textContent, "the step told");
    const phases = [...document.querySelectorAll(".mission-phases .phase-ops li")].map((line) => [line.dataset.state, line.textContent]);
    return {step, phases, submits: [...document.querySelectorAll(".composer .composer-submit")].map((button) => button.textContent)};)");
  EXPECT_EQ(told, json::parse(R"({"step": "2 acciones no se realizaron", "phases": [["skipped", "–Escribir uno.txt"], ["skipped", "–Escribir dos.txt"]],
                                  "submits": ["Enviar ↑"]})"));
  EXPECT_EQ(page(app, std::string(kJournal) + "return await journal();"),
            json::parse(R"({"operations": [["uno.txt", "REVOKED"], ["dos.txt", "REVOKED"]], "missions": ["CANCELLED"]})"));
  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    screenshot("approval-stop-withdrawn-" + size.name() + ".png");
  }

  // The chat goes on: "Enviar", pressed, sends the next message, whose answer comes.
  page(app, R"(
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "¿Qué quedó hecho?");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    return await until(() => !document.querySelector(".composer-submit.send").disabled, "Enviar ready");)");
  press(app, R"(document.querySelector(".composer-submit.send"))", "Enviar");
  EXPECT_EQ(page(app, R"(
    const answer = await until(() => !busy() && [...document.querySelectorAll("article.message.assistant")].at(-1)?.innerText.includes("No escribí"), "the next answer");
    return [document.querySelectorAll(".approval-card").length, document.querySelectorAll(".composer-stop").length];)"),
            json::parse("[0, 0]"));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// What a stopped turn's answer says, in the person's language.
struct StoppedWords {
  int steps;            // down the language list from Spanish
  const char* locale;
  const char* allow;    // the card's "Permitir"
  const char* stop;     // the composer's "Detener"
  const char* answer;   // the answer once stopped
};

// A window large enough for the largest size tried here.
class ApprovalStopWordsWindowTest : public HandSceneTest, public ::testing::WithParamInterface<StoppedWords> {
 protected:
  ApprovalStopWordsWindowTest() : HandSceneTest("1920x1080x24") {}
};

// A turn leaves two writes waiting; the person allows the first, which is written, and presses
// "Detener" while the second one's card still waits. The answer no longer asks to decide on cards
// that are gone, nor for the permission of the file written: it says the turn stopped, the file
// written and the write withdrawn by the stop, in the person's language, at either size.
TEST_P(ApprovalStopWordsWindowTest, AStoppedTurnSaysWhatWasWrittenAndWhatTheStopWithdrew) {
  const StoppedWords& words = GetParam();
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  std::vector<json> parts{peers::text_part("Preparo las notas.")};
  for (const char* file : {"um.txt", "dois.txt"}) {
    parts.push_back(peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", file}, {"text", std::string(file) + "\n"}}));
  }
  fake_.peer().enqueue_matching("generate", peers::body_contains("Crea las notas"), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, "await putTourAside(); return true;");
  if (words.steps > 0) choose_language(app, words.steps, words.locale);
  page(app, R"(
    await startTurn("Crea las notas um.txt y dois.txt", {firstStart: false});
    return await until(() => document.querySelectorAll(".approval-card").length === 2 && !busy(), "two approval cards");)");
  press(page(app, fmt::format(R"(return await target(button(approvalCard("um.txt"), {}), "the first card's allow", false);)", json(words.allow).dump())));
  page(app, R"(return await until(() => document.querySelectorAll(".approval-card").length === 1 && !busy(), "the first write decided");)");
  ASSERT_TRUE(fs::exists(folder / "um.txt"));
  press(app, R"(document.querySelector(".composer-stop"))", words.stop);

  const json told = page(app, R"(
    await until(() => document.querySelectorAll(".approval-card").length === 0 && !document.querySelector(".composer-stop") && !busy(), "the stop");
    const answer = () => [...document.querySelectorAll("article.message.assistant")].at(-1);
    await until(() => answer().querySelector(".message-body").innerText.includes("um.txt"), "the answer told",
                () => answer().querySelector(".message-body").innerText);
    return {body: answer().querySelector(".message-body").innerText.trim(),
            prose: [...answer().querySelectorAll(".process-prose")].map((node) => node.innerText.trim())};)");
  EXPECT_EQ(told["body"], std::string(words.answer)) << told.dump();
  // Only the model's own words stay in the turn's account: the requests for the decisions are gone.
  EXPECT_EQ(told["prose"], json::array({"Preparo las notas."})) << told.dump();
  EXPECT_TRUE(fs::exists(folder / "um.txt"));
  EXPECT_FALSE(fs::exists(folder / "dois.txt"));
  for (const WindowSize& size : {WindowSize{1024, 700}, WindowSize{1920, 1080}}) {
    SCOPED_TRACE(size.name());
    sized(app, size.width, size.height);
    // The answer's words are drawn inside the chat's column, none of them cut.
    const json drawn = page(app, std::string(kLayoutSettling) + R"(
      const answer = [...document.querySelectorAll("article.message.assistant")].at(-1);
      answer.scrollIntoView({block: "end"});
      await settledOn(["article.message.assistant"]);
      const body = answer.querySelector(".message-body");
      const column = document.querySelector(".chat-column").getBoundingClientRect();
      const box = body.getBoundingClientRect();
      return box.width > 0 && box.left >= column.left && box.right <= column.right && body.scrollWidth <= body.clientWidth;)");
    EXPECT_EQ(drawn, true);
    screenshot(fmt::format("approval-stop-told-{}-{}.png", words.locale, size.name()));
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ApprovalStopWordsWindowTest,
    ::testing::Values(
        StoppedWords{0, "es", "Permitir", "Detener",
                     "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.\n"
                     "Archivo escrito: um.txt.\nwrite_file sobre dois.txt no se realizó: se retiró el permiso."},
        StoppedWords{1, "en", "Allow", "Stop",
                     "I stopped here, as you asked. What I did is kept; tell me «continue» if you want me to go on.\n"
                     "File written: um.txt.\nWriting dois.txt was not carried out: the permission was withdrawn."},
        StoppedWords{2, "pt-BR", "Permitir", "Parar",
                     "Parei aqui, como você pediu. O que já fiz está guardado; diga «continue» se quiser que eu siga.\n"
                     "Arquivo escrito: um.txt.\nNão se realizou a escrita (dois.txt): a permissão foi retirada."}),
    [](const ::testing::TestParamInfo<StoppedWords>& info) { return std::string(info.param.locale == std::string("pt-BR") ? "pt" : info.param.locale); });

}  // namespace
}  // namespace kavro::testing
