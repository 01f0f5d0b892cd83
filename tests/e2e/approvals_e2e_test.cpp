// Approvals and undo in the real window, pressed through XTest as a person's hand does: each press
// on an approval card is taken where it lands, no card moves under the pointer while others wait,
// and an undo is shown as the agent's journal has it, however late an earlier answer comes. In
// English and Portuguese a mission's writes, allowed, refused and undone, speak the person's language.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class ApprovalsWindowTest : public HandSceneTest {
 protected:
  // The model's turn: a line of text (`said`), then a write of each file with its text.
  void turn_writes(const std::vector<std::pair<std::string, std::string>>& files, const std::string& said = "Preparo los archivos.") {
    std::vector<json> parts{peers::text_part(said)};
    for (const auto& [path, text] : files) {
      parts.push_back(peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", path}, {"text", text}}));
    }
    fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  }
};

// Two writes wait for their cards. The person aims at both "Permitir" buttons, presses the first;
// once it is taken and the view is free again, the second button is where it was and shows it can
// take a press, and the hand that has not moved presses it there. The file written first does not
// open the side panel while the other card still waits.
TEST_F(ApprovalsWindowTest, EachPermitirIsTakenWhereItWasAimedAndNoCardMovesMeanwhile) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  turn_writes({{"uno.txt", "uno\n"}, {"dos.txt", "dos\n"}});
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await startTurn("Crea las notas uno.txt y dos.txt");
    return await until(() => document.querySelectorAll(".approval-card").length === 2 && !busy(), "two approval cards");)");
  const json first = page(app, R"(return await target(button(approvalCard("uno.txt"), "Permitir"), "the first Permitir");)");
  const json second = page(app, R"(return await target(button(approvalCard("dos.txt"), "Permitir"), "the second Permitir");)");
  screenshot("approvals-two-cards-1600x1000.png");

  press(first);
  // The first is taken; the second card, free to take a press again, has not moved.
  const json after = page(app, R"(
    const free = await until(() => !approvalCard("uno.txt") && !busy() && !button(approvalCard("dos.txt"), "Permitir").disabled
        && button(approvalCard("dos.txt"), "Permitir"), "the first decision");
    const box = free.getBoundingClientRect();
    return {x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2),
            panel: !!document.querySelector(".chat-workspace.with-preview"), tabs: tabTitles()};)");
  EXPECT_EQ(after, (json{{"x", second["x"]}, {"y", second["y"]}, {"panel", false}, {"tabs", json::array()}}));
  screenshot("approvals-first-taken-1600x1000.png");
  EXPECT_EQ(read_file(folder / "uno.txt"), "uno\n");

  press(second);
  page(app, R"(return await until(() => !approvalCard("dos.txt") && !busy(), "the second decision and the turn's end");)");
  EXPECT_EQ(read_file(folder / "dos.txt"), "dos\n");
  // The run has ended: its newest output opens by itself.
  EXPECT_EQ(page(app, R"(return await until(() => tabTitles().length > 0 && tabTitles(), "the run's output");)"), json::array({"dos.txt"}));
  screenshot("approvals-both-taken-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("approvals-both-taken-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// Where the approvals and the step of a turn stand: the cards in the list's view, the line of the
// step that holds the writes, and the lines of the mission's phases.
constexpr const char* kApprovalsShown = R"(
  const listBox = () => document.querySelector(".messages").getBoundingClientRect();
  const wholeInView = (node) => {
    const box = node.getBoundingClientRect();
    const view = listBox();
    return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
  };
  const stepLine = (file) => [...document.querySelectorAll(".step-summary")].map((node) => node.textContent).find((text) => text.includes(file));
  const phaseLines = () => [...document.querySelectorAll(".mission-phases .phase-ops li")]
      .map((line) => [line.dataset.state, line.querySelector(".phase-op-marker").textContent, line.textContent.replace(/^\S\s?/u, "")])
      .filter(([, , text]) => text.startsWith("Escribir "));
)";

// Three writes wait and only two cards fit the view: the first card lies above it. The person
// allows the write shown first and refuses the one below it, each where it was aimed. Once both are
// decided, the card that still waits is in view, whole, and not under the hand that has not moved;
// the step tells the write done, the one waiting and the one refused, as the files on disk say; and
// the mission's phases show each decision.
TEST_F(ApprovalsWindowTest, TheCardStillWaitingComesIntoViewAndTheStepTellsEachDecision) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  turn_writes({{"uno.txt", "uno\n"}, {"dos.txt", "dos\n"}, {"tres.txt", "tres\n"}});
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1280, 800);
  page(app, R"(
    await startTurn("Crea uno.txt, dos.txt y tres.txt");
    return await until(() => document.querySelectorAll(".approval-card").length === 3 && !busy(), "three approval cards");)");
  const std::string shown = kApprovalsShown;
  ASSERT_EQ(page(app, shown + R"(return !wholeInView(approvalCard("uno.txt")) && wholeInView(approvalCard("tres.txt"));)"), json(true))
      << "the first card is meant to start out of the view";
  const json allow = page(app, R"(return await target(button(approvalCard("dos.txt"), "Permitir"), "Permitir of dos.txt", false);)");
  const json refuse = page(app, R"(return await target(button(approvalCard("tres.txt"), "Rechazar"), "Rechazar of tres.txt", false);)");
  screenshot("approvals-three-cards-1280x800.png");

  press(allow);
  page(app, R"(return await until(() => !approvalCard("dos.txt") && !busy() && !button(approvalCard("tres.txt"), "Rechazar").disabled, "the first decision");)");
  press(refuse);
  const json told = page(app, shown + R"(
    await until(() => !approvalCard("tres.txt") && !busy(), "the second decision");
    const step = await until(() => { const line = stepLine("dos.txt"); return line && !line.includes("tres.txt") && line; }, "the step's line");
    return {step, phases: phaseLines()};)");
  EXPECT_EQ(told["step"], "Creó dos.txt +1, Una acción espera autorización, Una acción no se realizó");
  EXPECT_EQ(told["phases"], json::parse(R"([["waiting", "⏸", "Escribir uno.txt"], ["completed", "✓", "Escribir dos.txt"], ["skipped", "–", "Escribir tres.txt"]])"));
  EXPECT_FALSE(fs::exists(folder / "uno.txt"));
  EXPECT_EQ(read_file(folder / "dos.txt"), "dos\n");
  EXPECT_FALSE(fs::exists(folder / "tres.txt"));

  const json after = page(app, shown + fmt::format(R"(
    const card = await until(() => approvalCard("uno.txt") && wholeInView(approvalCard("uno.txt")) && approvalCard("uno.txt"), "the card still waiting in view",
        () => JSON.stringify([listBox(), approvalCard("uno.txt")?.getBoundingClientRect()]));
    const allow = await target(button(card, "Permitir"), "Permitir of uno.txt", false);
    return {{allow, underHand: !!document.elementFromPoint({}, {})?.closest(".approval-card button")}};)", refuse["x"].get<int>(), refuse["y"].get<int>()));
  screenshot("approvals-one-waits-in-view-1280x800.png");
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["underHand"], false);

  press(after["allow"]);
  page(app, R"(return await until(() => !approvalCard("uno.txt") && !busy(), "the last decision and the turn's end");)");
  EXPECT_EQ(read_file(folder / "uno.txt"), "uno\n");
  EXPECT_EQ(page(app, shown + R"(return await until(() => stepLine("uno.txt"), "the step's line");)"), "Creó uno.txt +1, dos.txt +1, Una acción no se realizó");
  screenshot("approvals-all-decided-1280x800.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// One write waits; its step says so before any press. The person aims at the step's line above the
// card and allows the write; the resumed turn answers slowly. While the card goes and the turn
// resumes and answers, the line does not move. In a list that does not scroll, it stays until the
// turn has ended and its file has opened, and the press that follows, where it was aimed, opens the
// step; in a list scrolled to its end (the work before the step fills more than the view), the room
// the card leaves is given back only once the turn has ended.
TEST_F(ApprovalsWindowTest, TheStepsLineStaysWhereItWasAimedWhileTheAllowedTurnResumes) {
  struct Case {
    std::string ask;
    std::string file;
    int lines;  // of the model's text before its write
    bool scrolls;
  };
  const Case cases[] = {{"Crea la nota corta", "corta.md", 1, false}, {"Crea la nota larga", "larga.md", 40, true}};
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string(), folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  const std::string shown = kApprovalsShown;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string lead = "Preparo los archivos.";
    for (int i = 1; i < c.lines; ++i) lead += fmt::format("\n\nPaso {} del plan.", i);
    // The turn that goes on after the write names the written file; the first one does not yet.
    fake_.peer().enqueue_matching("generate", peers::body_contains(c.file),
                                  peers::model_stream({peers::model_chunk({peers::text_part("Listo: ")}),
                                                       peers::model_chunk({peers::text_part("la nota está escrita.")}, "STOP", 80)},
                                                      400ms));
    const std::vector<json> parts{peers::text_part(lead),
                                  peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", c.file}, {"text", "# Notas\n"}})};
    fake_.peer().enqueue_matching("generate", peers::body_contains(c.ask), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
    page(app, fmt::format(R"(
      await startTurn({}, {{firstStart: {}}});
      return await until(() => approvalCard({}) && !busy(), "the approval card");)", json(c.ask).dump(), first, json(c.file).dump()));
    first = false;
    const json aimed = page(app, shown + R"(
      const line = [...document.querySelectorAll(".step-summary")].find((node) => node.textContent.includes("autorización"));
      const point = await target(line, "the step's line", false);
      // Every frame from here on records where the line is, and whether the turn still runs (the
      // recording of an earlier chat stops).
      const frames = window.__frames = [];
      const record = () => {
        if (window.__frames !== frames) return;
        frames.push([Math.round(line.getBoundingClientRect().top), !!document.querySelector(".pending-turn")]);
        requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
      return {...point, step: stepLine("") ?? "", scrolls: document.querySelector(".messages").scrollTop > 0};)");
    ASSERT_TRUE(aimed.is_object());
    EXPECT_EQ(aimed["step"], "Una acción espera autorización");
    ASSERT_EQ(aimed["scrolls"], c.scrolls) << "the list is meant to be scrolled only with the long work";
    const json allow = page(app, fmt::format(R"(return await target(button(approvalCard({}), "Permitir"), "Permitir", false);)", json(c.file).dump()));
    screenshot(fmt::format("approvals-step-aimed-{}-1600x1000.png", c.file));

    press(allow);
    // Where the line was in each frame until the resumed turn ended (in a list that does not scroll,
    // until its file has opened).
    const json moves = page(app, fmt::format(R"(
      await until(() => !approvalCard({0}) && !busy() && tabTitles().includes({0})
          && document.querySelector(".message.assistant:last-of-type .kavro-traceability"), "the turn's end and its file",
          () => JSON.stringify({{card: !!approvalCard({0}), busy: !!busy(), tabs: tabTitles()}}));
      const frames = window.__frames;
      const ran = frames.findLastIndex(([, running]) => running);
      if (ran < 0) throw "no frame showed the resumed turn";
      return [...new Set(frames.slice(0, {1} ? ran + 1 : undefined).map(([top]) => top))];)",
                                            json(c.file).dump(), c.scrolls));
    EXPECT_EQ(moves.size(), 1u) << "the step's line went through " << moves.dump();
    EXPECT_EQ(read_file(folder / c.file), "# Notas\n");
    screenshot(fmt::format("approvals-step-after-turn-{}-1600x1000.png", c.file));
    if (c.scrolls) continue;

    press(aimed);
    EXPECT_EQ(page(app, shown + R"(
      const group = await until(() => document.querySelector(".step-group[open]"), "the step opened", () => document.elementFromPoint()" +
                             std::to_string(aimed["x"].get<int>()) + ", " + std::to_string(aimed["y"].get<int>()) + R"()?.outerHTML.slice(0, 300));
      return group.querySelector(".step-summary").textContent;)"),
              "Creó " + c.file + " +1");
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// The page's bridge holds back the answers of the journal's reads and of file reads (a back-end busy
// elsewhere answers them late) until `holding` is turned off, and lets them go on `release`. Every
// frame records the undone write's state and the file tab's text.
constexpr const char* kLateAnswers = R"(
  const port = window.webkit.messageHandlers.kavro;
  const post = port.postMessage.bind(port);
  const late = {held: [], holding: true, release: null, answered: 0};
  const released = new Promise((resolve) => (late.release = resolve));
  port.postMessage = (body) => {
    const answer = post(body);
    if (!late.holding || (body.cmd !== "agent_snapshot" && body.cmd !== "agent_preview")) {
      if (body.cmd === "agent_snapshot") answer.then(() => (late.answered += 1));
      return answer;
    }
    late.held.push(body.cmd);
    return released.then(() => answer);
  };
  window.__late = late;
  window.__frames = [];
  const record = () => {
    const trace = [...document.querySelectorAll(".message.assistant .operation-trace")]
        .find((node) => node.querySelector("summary").textContent.includes("notas.md"));
    const body = document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "";
    window.__frames.push([trace?.querySelector("summary small")?.dataset.state ?? "", body.includes("Hecho.") ? "Hecho." : body.includes("Pendiente.") ? "Pendiente." : ""]);
    requestAnimationFrame(record);
  };
  requestAnimationFrame(record);
)";

// A write is allowed and its turn ends; its file opens by itself. The person opens the file again
// from the answer and at once undoes the write. The journal's read that the poll asked before the
// undo, and the file read the open asked, answer only after the undo has been shown: the window
// keeps showing the write undone, with its step told as undone, and the file as the undo left it.
TEST_F(ApprovalsWindowTest, AnUndoStaysShownWhenEarlierAnswersComeAfterIt) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  write_file(folder / "notas.md", "# Notas\n\nPendiente.\n");
  turn_writes({{"notas.md", "# Notas\n\nHecho.\n"}});
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await startTurn("Actualiza las notas");
    return await until(() => approvalCard("notas.md") && !busy(), "the approval card");)");
  press(app, R"(button(approvalCard("notas.md"), "Permitir"))", "Permitir");
  page(app, R"(return await until(() => !busy() && document.querySelector(".message.assistant .result-link")
      && (document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "").includes("Hecho."), "the turn's end and its file");)");
  EXPECT_EQ(read_file(folder / "notas.md"), "# Notas\n\nHecho.\n");

  page(app, std::string(kLateAnswers) + "return true;");
  press(app, R"(document.querySelector(".message.assistant .result-link"))", "the file in the answer");
  // Held from before the undo: what the poll and the open asked; the undo's own reads go through.
  page(app, R"(
    await until(() => window.__late.held.includes("agent_snapshot") && window.__late.held.includes("agent_preview"),
        "a poll and the file's read held back", () => JSON.stringify(window.__late.held));
    document.addEventListener("pointerdown", () => (window.__late.holding = false), {capture: true, once: true});
    return true;)");
  press(app, R"((() => {
      for (const group of document.querySelectorAll(".message.assistant .turn-process .step-group, .message.assistant .operation-trace")) group.open = true;
      return button(document.querySelector(".message.assistant .operation-trace"), "Deshacer");
    })())", "Deshacer");
  page(app, R"(return await until(() => !busy() && window.__frames.at(-1).join() === "REVERTED,Pendiente.", "the undo shown",
      () => JSON.stringify(window.__frames.at(-1)));)");
  EXPECT_EQ(read_file(folder / "notas.md"), "# Notas\n\nPendiente.\n");

  // The earlier answers come; the window has handled them once a journal read asked after them
  // has been answered too.
  const json shown = page(app, R"(
    const from = window.__frames.length;
    const answered = window.__late.answered;
    window.__late.release();
    await until(() => window.__late.answered > answered, "a later read of the journal");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const seen = [...new Set(window.__frames.slice(from).map((frame) => frame.join()))];
    return {seen, step: document.querySelector(".message.assistant .step-summary").textContent};)");
  EXPECT_EQ(shown, (json{{"seen", {"REVERTED,Pendiente."}}, {"step", "Una acción deshecha"}}));
  screenshot("approvals-undone-1600x1000.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// Spanish that a mission's writes bring into the window (the turn's own texts, the page's words for
// its steps, phases and cards); none of it may show under another language.
const std::vector<std::string> kMissionSpanish = {
    "Escribir ", "Creó", "Modificó", "Una acción", "acciones", "no se realizó", "write_file", "Archivo escrito",
    "Conservo", "Puedes pedirme", "la rechazaste", "Rechazar", "Deshacer", "deshecha", "Revisa los cambios", "Preparé",
    "Preparar el informe", "Aplicar correcciones", "Verificar y entregar", "Comprobar", "espera autorización", "Completado"};

// Everything the window shows with the turn's process and its steps opened, as a person reading it
// does, and the marks of `kMissionSpanish` found in it.
constexpr const char* kShownSpanish = R"JS(
  const shownSpanish = (marks) => {
    for (const group of document.querySelectorAll(".message.assistant .step-group:not([open]), .message.assistant .operation-trace:not([open])")) group.open = true;
    const shown = document.body.innerText;
    return marks.filter((mark) => shown.includes(mark));
  };
  const writeTrace = (file) => [...document.querySelectorAll(".message.assistant .operation-trace")]
      .find((node) => node.querySelector("summary").textContent.includes(file));
)JS";

struct MissionRun {
  int steps;  // down the language list from Spanish
  const char* locale;
  const char* request;
  const char* said;   // the model's line before its writes
  const char* allow;
  const char* deny;
  const char* undo;
};

// A mission asked in the person's words writes a report and two files in the chosen folder: the
// report and one file are allowed, the other refused; once the turn has ended the allowed file is
// undone. Its cards, steps, phases, work log and final texts show no Spanish at any point, and the
// folder holds what was decided.
class ApprovalsLanguageWindowTest : public ApprovalsWindowTest {
 protected:
  void run_in(const MissionRun& run) {
    SCOPED_TRACE(run.locale);
    seed_store({});
    TempDir work;
    const fs::path folder = fs::canonical(work.path());
    turn_writes({{"informe.md", "# Informe\n\nListo.\n"}, {"notas.txt", "notas\n"}, {"datos.txt", "datos\n"}}, run.said);
    AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
    ASSERT_TRUE(app.wait_ready(60s));
    sized(app, 1600, 1000);
    page(app, "await putTourAside(); return true;");
    choose_language(app, run.steps, run.locale);
    const std::string marks = json(kMissionSpanish).dump();
    const std::string shown = kShownSpanish;

    const json waiting = page(app, shown + fmt::format(R"(
      await startTurn({}, {{firstStart: false}});
      await until(() => document.querySelectorAll(".approval-card").length === 3 && !busy(), "three approval cards");
      return {{spanish: shownSpanish({})}};)", json(run.request).dump(), marks));
    screenshot(fmt::format("mission-{}-cards-1600x1000.png", run.locale));
    EXPECT_EQ(waiting["spanish"], json::array()) << waiting.dump();

    for (const auto& [file, choice] : {std::pair{"informe.md", run.allow}, std::pair{"notas.txt", run.deny}, std::pair{"datos.txt", run.allow}}) {
      const std::string card = fmt::format("approvalCard({})", json(file).dump());
      press(page(app, fmt::format(R"(
        await until(() => {0} && !busy() && !button({0}, {1}).disabled, "the card of " + {2});
        return await target(button({0}, {1}), {1} + " of " + {2});)", card, json(choice).dump(), json(file).dump())));
      page(app, fmt::format(R"(return await until(() => !{}, "the decision on " + {});)", card, json(file).dump()));
    }
    const json ended = page(app, shown + fmt::format(R"(
      await until(() => !busy() && tabTitles().length > 0 && writeTrace("datos.txt"), "the turn's end and its output",
                  () => document.body.innerText.slice(-900));
      return {{spanish: shownSpanish({})}};)", marks));
    screenshot(fmt::format("mission-{}-ended-1600x1000.png", run.locale));
    EXPECT_EQ(ended["spanish"], json::array()) << ended.dump();
    EXPECT_EQ(read_file(folder / "informe.md"), "# Informe\n\nListo.\n");
    EXPECT_FALSE(fs::exists(folder / "notas.txt"));
    EXPECT_EQ(read_file(folder / "datos.txt"), "datos\n");
    sized(app, 1024, 700);
    screenshot(fmt::format("mission-{}-ended-1024x700.png", run.locale));
    sized(app, 1600, 1000);

    // The undo is pressed once the answer is typed out and it takes a press.
    press(page(app, shown + fmt::format(R"(
      shownSpanish([]);
      const undo = await until(() => {{ const node = button(writeTrace("datos.txt"), {0}); return node && !node.disabled && node; }}, {0});
      return await target(undo, {0});)", json(run.undo).dump())));
    const json undone = page(app, shown + fmt::format(R"(
      await until(() => !busy() && writeTrace("datos.txt")?.querySelector("summary small")?.dataset.state === "REVERTED", "the undo shown",
                  () => document.body.innerText.slice(-900));
      return {{spanish: shownSpanish({})}};)", marks));
    screenshot(fmt::format("mission-{}-undone-1600x1000.png", run.locale));
    EXPECT_EQ(undone["spanish"], json::array()) << undone.dump();
    EXPECT_FALSE(fs::exists(folder / "datos.txt"));
    sized(app, 1024, 700);
    screenshot(fmt::format("mission-{}-undone-1024x700.png", run.locale));
    EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
  }
};

TEST_F(ApprovalsLanguageWindowTest, InEnglishAMissionsWritesAllowedRefusedAndUndoneShowNoSpanish) {
  run_in({1, "en", "Write a report in informe.md and the files notas.txt and datos.txt", "I am preparing the files.", "Allow", "Deny", "Undo"});
}

TEST_F(ApprovalsLanguageWindowTest, InPortugueseAMissionsWritesAllowedRefusedAndUndoneShowNoSpanish) {
  run_in({2, "pt-BR", "Escreva um relatório em informe.md e os arquivos notas.txt e datos.txt", "Estou preparando os arquivos.", "Permitir",
          "Recusar", "Desfazer"});
}

}  // namespace
}  // namespace kavro::testing
