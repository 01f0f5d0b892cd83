// Undo in the real window, pressed through XTest as a person's hand does, beside one busy process
// per core: a "Deshacer" pressed in the first frame it shows lit, while the turn that wrote the file
// still finishes or as its chat is shown again, is taken where it was shown, and the window then
// shows the write undone and the file as the undo left it.
#include "e2e/busy_cores.hpp"
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class UndoWindowTest : public HandSceneTest {
 protected:
  // The model's turn asked `ask`: a line of text and a write of `path`; once the write is allowed,
  // the turn finishes slowly (its last words stream in with pauses), and its answer ends with lines
  // that arrive all at once with the turn's end: they are typed out after it. With `held`, those
  // last words wait until the test marks that moment on the fake cloud.
  void turn_writes(const std::string& ask, const std::string& path, const std::string& text, const std::string& held = {}) {
    std::string rest = "la nota está escrita.";
    for (int line = 1; line <= 3; ++line) rest += fmt::format("\n\n{}. Una línea más del resumen de la nota, con lo que guarda.", line);
    // The turn that goes on after the write names the written file; the first one does not yet.
    peers::ScriptedAnswer goes_on = peers::model_stream(
        {peers::model_chunk({peers::text_part("Listo: ")}), peers::model_chunk({peers::text_part(rest)}, "STOP", 80)}, 400ms);
    goes_on.body.back().after_route = held;
    fake_.peer().enqueue_matching("generate", peers::body_contains(path), goes_on);
    const std::vector<json> parts{peers::text_part("Preparo la nota."),
                                  peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", path}, {"text", text}})};
    fake_.peer().enqueue_matching("generate", peers::body_contains(ask), peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  }

  void undo_as_soon_as_free(std::optional<unsigned> late_seed);

  BusyCores busy_;
};

// Each place at which a "Deshacer" free to take a press was drawn, frame by frame, and in every
// frame from the first that shows one, the last "Deshacer"'s box and whether it takes a press (its
// box empty once none is shown; null in a frame that opened the process, whose boxes are laid out
// after it is read). The process of the turn is opened as it comes, as a person watching the write
// does. The clicks and the pointer's moves are recorded beside it (kRecordedHand).
constexpr const char* kWatchedHand = R"JS(
  // Opens what of the process is still closed, and answers whether anything was opened in the frame
  // of `time` (its callbacks' time): boxes read in that frame are not yet the ones it shows, since the
  // list answers the taller process as the frame is laid out, after the callbacks and before it is
  // painted. They are read in the next frame, once the opened process has been seen.
  let openedIn;
  window.__openProcess = (time) => {
    for (const group of document.querySelectorAll(".message.assistant .step-group:not([open]), .message.assistant .operation-trace:not([open])")) {
      group.open = true;
      openedIn = time;
    }
    return openedIn === time;
  };
  window.__undoFrames = [];
  const watchUndo = (time) => {
    const opened = window.__openProcess(time);
    const undo = [...document.querySelectorAll(".message.assistant .operation-tools button")]
        .filter((node) => node.textContent.trim() === "Deshacer").at(-1);
    if (undo) {
      const box = undo.getBoundingClientRect();
      window.__undoFrames.push({box: opened ? null : [box.x, box.y, box.width, box.height].map(Math.round).join(), free: !undo.disabled});
    } else if (window.__undoFrames.length > 0) {
      window.__undoFrames.push({box: "", free: false});
    }
    requestAnimationFrame(watchUndo);
  };
  requestAnimationFrame(watchUndo);
  window.__freeAt = [];
  const watchFree = (time) => {
    if (window.__openProcess(time)) return requestAnimationFrame(watchFree);
    const free = [...document.querySelectorAll(".message.assistant .operation-tools button")]
        .find((node) => node.textContent.trim() === "Deshacer" && !node.disabled);
    if (free) {
      const box = free.getBoundingClientRect();
      const at = `${Math.round(box.x)},${Math.round(box.y)}`;
      if (window.__freeAt.at(-1) !== at) window.__freeAt.push(at);
    }
    requestAnimationFrame(watchFree);
  };
  requestAnimationFrame(watchFree);
)JS";

// Watches from now on for the first frame in which a "Deshacer" shows that it takes a press (drawn
// enabled, in view, on top): `window.__firstFree` answers the middle of its box then.
constexpr const char* kWatchFirstFreeUndo = R"JS(
  window.__firstFree = new Promise((resolve, reject) => {
    const started = Date.now();
    const look = (time) => {
      if (window.__openProcess(time)) return requestAnimationFrame(look);
      for (const node of document.querySelectorAll(".message.assistant .operation-tools button")) {
        if (node.textContent.trim() !== "Deshacer" || node.disabled) continue;
        const box = node.getBoundingClientRect();
        const x = Math.round(box.x + box.width / 2);
        const y = Math.round(box.y + box.height / 2);
        if (box.width > 0 && y > 0 && y < innerHeight && node.contains(document.elementFromPoint(x, y))) return resolve({x, y});
      }
      if (Date.now() - started > 60000) return reject("no Deshacer took a press: " + document.body.innerText.slice(0, 900));
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
)JS";

// After kWatchFirstFreeUndo: `free`, where it answered. The pointer's moves seen so far are forgotten.
constexpr const char* kFirstFreeUndo = R"JS(
  window.__moves = [];
  const free = await window.__firstFree;
)JS";

// Every answer of the bridge comes late, by a seeded random delay of up to 0.7 s, so answers come in
// another order than asked. `window.__late` counts the answers still to come and the journal reads
// answered; every frame records the last write's state and whether its tab says the file is gone.
constexpr const char* kAnswersLateAtRandom = R"JS(
  const port = window.webkit.messageHandlers.kavro;
  const post = port.postMessage.bind(port);
  let state = window.__seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  window.__late = {outstanding: 0, journalReads: 0};
  port.postMessage = (body) => {
    const wait = Math.floor(random() * 700);
    window.__late.outstanding += 1;
    const settle = () => new Promise((resolve) => setTimeout(resolve, wait)).then(() => {
      window.__late.outstanding -= 1;
      if (body.cmd === "agent_snapshot") window.__late.journalReads += 1;
    });
    const answer = post(body);
    return answer.then((value) => settle().then(() => value), (error) => settle().then(() => { throw error; }));
  };
  window.__frames = [];
  const record = () => {
    const small = [...document.querySelectorAll(".message.assistant .operation-trace summary small")].at(-1);
    const body = document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "";
    window.__frames.push([small?.dataset.state ?? "", body.includes("El archivo ya no existe.") ? "gone" : body.includes("Hecho.") ? "written" : ""].join());
    requestAnimationFrame(record);
  };
  requestAnimationFrame(record);
)JS";

// A write is allowed on its card; its turn finishes. The person presses "Deshacer" in the first
// frame it shows it can take a press (the file the write created opens in the side panel by itself
// as the turn ends, and the answer's last lines are typed out below the write). The press reaches
// "Deshacer": the file is gone, the write shows undone, and its tab says the file no longer exists.
// At each size, in a chat of its own. With `late_seed`, every answer comes late and out of order,
// and once they stop coming the window stays on the journal and the file as they are.
void UndoWindowTest::undo_as_soon_as_free(std::optional<unsigned> late_seed) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  std::vector<std::string> picks;
  for (std::size_t i = 0; i < std::size(kTriedSizes); ++i) picks.push_back(folder.string());
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", picks}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, std::string(kWatchedHand) + kRecordedHand + "return true;");
  if (late_seed) page(app, fmt::format("window.__seed = {};", *late_seed) + kAnswersLateAtRandom + "return true;");
  bool first = true;
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name() + (late_seed ? fmt::format(" late answers, seed {}", *late_seed) : ""));
    const std::string ask = "Escribe la nota " + size.name();
    const std::string file = "nota-" + size.name() + ".md";
    turn_writes(ask, file, "# Nota\n\nHecho.\n");
    sized(app, size.width, size.height);
    const json rest = resting_point(app);
    // The card is aimed at once the window has come to rest around it.
    const json permit = page(app, kLayoutSettling + fmt::format(R"(
      await startTurn({}, {{firstStart: {}}});
      await until(() => approvalCard({}) && !busy(), "the approval card");
      await settledOn([".approval-card", ".messages", ".resource-panel"]);
      const point = await target(button(approvalCard({}), "Permitir"), "Permitir");
      window.__clicks = [];
      return point;)", json(ask).dump(), first, json(file).dump(), json(file).dump()));
    first = false;
    press(permit);
    const json undo = page(app, std::string(R"(
      await until(() => window.__clicks.length > 0, "the press on Permitir");
      if (window.__clicks.join() !== "Permitir") throw "Permitir was not pressed: " + window.__clicks.join();
      window.__clicks = [];
      window.__freeAt = [];
      window.__undoFrames = [];)") + kWatchFirstFreeUndo + kFirstFreeUndo + "return free;");
    ASSERT_EQ(press_then_rest(app, undo, rest), "Deshacer") << "the press is meant to reach the Deshacer shown lit where it was pressed";
    json shown = page(app, R"(
      const pressed = window.__clicks.join();
      await until(() => !busy() && !document.querySelector(".message.assistant:last-of-type .operation-tools")
          && (document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "").includes("El archivo ya no existe."),
          "the undo shown", () => document.body.innerText.slice(0, 900));
      // The frames from the first that showed a "Deshacer" until none is shown: how it first
      // showed, and every box it had from the last frame it was dimmed, before it took a press,
      // until it went.
      const frames = window.__undoFrames;
      const free = frames.findIndex((frame) => frame.free);
      const gone = frames.findIndex((frame, index) => index > free && frame.box === "");
      const boxes = [...new Set(frames.slice(Math.max(free - 1, 0), gone < 0 ? undefined : gone).map((frame) => frame.box).filter((box) => box !== null))];
      return {pressed, places: window.__freeAt.length, firstShown: frames[0]?.free ? "free" : "dimmed", boxesOnceFree: boxes,
              state: [...document.querySelectorAll(".message.assistant .operation-trace summary small")].at(-1).dataset.state};)");
    // Taken where it was pressed; it first showed dimmed (the turn still finishing), and it turned
    // free only where it already stood, keeping that box until the undo took it away: a hand aimed
    // at it as it lit up was not left behind by the side panel opening, nor by anything later.
    ASSERT_TRUE(shown.contains("boxesOnceFree")) << shown.dump();
    EXPECT_EQ(shown["boxesOnceFree"].size(), 1u) << shown.dump();
    shown.erase("boxesOnceFree");
    EXPECT_EQ(shown, (json{{"pressed", "Deshacer"}, {"places", 1}, {"firstShown", "dimmed"}, {"state", "REVERTED"}}));
    EXPECT_FALSE(fs::exists(folder / file));
    if (late_seed) {
      // The answers still coming land, and then a journal read asked after them: no frame since the
      // undo was shown showed anything else.
      const json after = page(app, R"(
        const from = window.__frames.length;
        await until(() => window.__late.outstanding === 0, "the late answers", () => JSON.stringify(window.__late));
        const reads = window.__late.journalReads;
        await until(() => window.__late.journalReads > reads, "a later read of the journal");
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return [...new Set(window.__frames.slice(from))];)");
      EXPECT_EQ(after, json::array({"REVERTED,gone"}));
    }
    screenshot(fmt::format("undo-as-soon-as-free-{}{}.png", size.name(), late_seed ? "-late-answers" : ""));
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

TEST_F(UndoWindowTest, DeshacerPressedAsSoonAsItTakesAPressIsTaken) { undo_as_soon_as_free(std::nullopt); }

// The seed is printed with any failure; the same seed plays the same delays again.
TEST_F(UndoWindowTest, WithAnswersLateAndOutOfOrderTheWindowEndsOnTheJournalAsItIs) {
  undo_as_soon_as_free(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 100000));
}

// The journal read of the chat shown next answers once the chat's answer is typed out whole (as a
// read held up on a busy disk does): the write's card, its undo and the output it opens all come in
// with it, in one drawing. The rows of the chat list are pressed by their names.
constexpr const char* kJournalLateOnShowing = R"JS(
  const port = window.webkit.messageHandlers.kavro;
  const post = port.postMessage.bind(port);
  let held = false;
  port.postMessage = (body) => {
    const answer = post(body);
    if (body.cmd !== "agent_snapshot" || held) return answer;
    held = true;
    const typed = () => [...document.querySelectorAll("article.message.assistant")].at(-1)?.innerText.includes("la nota está escrita.")
        && !document.querySelector("article.message.assistant .streaming-markdown");
    return answer.then((value) => until(typed, "the answer typed out").then(() => value));
  };
)JS";

// A write is allowed on its card and, while its turn finishes, the person looks at another chat.
// Once that turn has ended they show the chat again, and press "Deshacer" in the first frame it
// shows lit: the press is taken, the file is gone and the write shows undone.
TEST_F(UndoWindowTest, ADeshacerShownLitAsItsChatIsShownAgainTakesThePress) {
  seed_store({question_and_answer("c-ayer", "Notas de ayer", "¿Qué quedó pendiente?", "Nada pendiente.")});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1024, 700);
  page(app, std::string(kWatchedHand) + kRecordedHand + "return true;");
  const std::string ask = "Escribe la nota de hoy";
  const std::string file = "nota-de-hoy.md";
  // The turn ends only once the other chat is shown: however long the hand takes to get there, it
  // is still going on when the person leaves its chat.
  turn_writes(ask, file, "# Nota\n\nHecho.\n", "the other chat shown");
  const std::string row = R"((name) => [...document.querySelectorAll(".conversation-select")]
      .find((node) => node.querySelector(".conversation-name").textContent === name))";
  press(page(app, kLayoutSettling + fmt::format(R"(
    await startTurn({});
    await until(() => approvalCard({}) && !busy(), "the approval card");
    await settledOn([".approval-card", ".messages"]);
    return await target(button(approvalCard({}), "Permitir"), "Permitir");)", json(ask).dump(), json(file).dump(), json(file).dump())));
  page(app, R"(return await until(() => !!document.querySelector(".pending-turn"), "the allowed turn going on");)");
  press(app, fmt::format("({})({})", row, json("Notas de ayer").dump()), "the other chat");
  // The turn goes on in its own chat only: the other chat is free at once, and the chat list tells
  // when the turn has ended.
  page(app, R"(return await until(() => document.body.innerText.includes("Nada pendiente.") && !busy()
      && !!document.querySelector(".conversation-row[data-working]"), "the other chat, the turn going on");)");
  fake_.peer().mark("the other chat shown");
  page(app, R"(return await until(() => document.body.innerText.includes("Nada pendiente.") && !busy()
      && !document.querySelector(".conversation-row[data-working]"), "the other chat, the turn ended");)");
  page(app, std::string(kJournalLateOnShowing) + "return true;");
  const json rest = resting_point(app);
  // What the window shows is watched from before the press that shows the chat: the first frame
  // that shows a "Deshacer" lit is seen however late the page's next script runs.
  page(app, std::string("window.__clicks = []; window.__undoFrames = [];") + kWatchFirstFreeUndo + "return true;");
  press(app, fmt::format("({})({})", row, json(ask).dump()), "the chat of the write");
  const json undo = page(app, std::string(R"(
    await until(() => window.__clicks.length > 0, "the press on the chat's row");
    window.__clicks = [];)") + kFirstFreeUndo + "return free;");
  ASSERT_EQ(press_then_rest(app, undo, rest), "Deshacer") << "the press is meant to reach the Deshacer shown lit where it was pressed";
  const json shown = page(app, R"(
    await until(() => !busy() && [...document.querySelectorAll(".message.assistant .operation-trace summary small")].at(-1)?.dataset.state === "REVERTED",
        "the undo shown");
    return [...new Set(window.__undoFrames.map((frame) => frame.free ? "lit" : frame.box === "" ? "gone" : "dimmed"))];)");
  EXPECT_EQ(shown.front(), "dimmed") << "the Deshacer is meant to show dimmed until it takes a press: " << shown.dump();
  EXPECT_FALSE(fs::exists(folder / file));
  screenshot("undo-chat-shown-again-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
