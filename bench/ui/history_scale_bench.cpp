// Years of history in the real program's window under Xvfb at 1280 × 800, against the fake cloud:
// the same script on a home of KAVRO_HISTORY_CHATS chats (3,000 by default, 300,000 messages,
// see history_home.hpp) and on a home holding only its newest chat, one after the other in one
// run. The script: the start (to the chat list painted, then to the newest chat's messages), the
// memory of both processes, the first search, 20 turns (KAVRO_HISTORY_TURNS) sent with the Enter key, the memory again,
// three renames confirmed with the Enter key and four pin presses. For each change, the bytes the
// program writes and the bytes its page receives until both are quiet again. Each figure is
// reported for both homes; `bench/compare.py` sets them side by side with their goals.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/cloud_fake.hpp"
#include "support/median.hpp"
#include "support/temp_dir.hpp"
#include "ui/history_home.hpp"
#include "ui/long_chat_store.hpp"
#include "ui/process_figures.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using kavro::bench::median;
using kavro::bench::ui::HistoryHome;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;
namespace fs = std::filesystem;
namespace ui = kavro::bench::ui;

constexpr int kRenames = 3;
constexpr int kPinPresses = 4;  // pin, unpin, pin, unpin
constexpr int kWidth = 1280, kHeight = 800;
// The longest one step may take: a turn on the large home took minutes before the store was split.
constexpr auto kStepLimit = 1200s;
// A change is over once the bytes written and those the page received stay the same this long.
constexpr auto kQuietFor = 1500ms;

// The large home's size: KAVRO_HISTORY_CHATS chats (3,000 by default; 300 for a quick run).
int history_chats() {
  const char* set = std::getenv("KAVRO_HISTORY_CHATS");
  const int chats = set != nullptr ? std::atoi(set) : 0;
  return chats >= 2 ? chats : 3000;
}

// The turns sent: KAVRO_HISTORY_TURNS (20 by default; the memory is read after them).
int history_turns() {
  const char* set = std::getenv("KAVRO_HISTORY_TURNS");
  const int turns = set != nullptr ? std::atoi(set) : 0;
  return turns >= 1 ? turns : 20;
}

// The fake cloud's answer to every turn: 1.9 KB with a table and a code block; its last line
// tells that the answer is drawn in full.
constexpr const char* kAnswerEnd = "Queda todo listo para el lunes.";
std::string answer_text() {
  return std::string(
             "Aquí tienes el resumen de la semana, con lo que cambió y lo que queda por hacer.\n\n"
             "Las entregas se cumplieron salvo la del informe de costes, que se retrasa dos días porque faltan las "
             "facturas de transporte. El equipo de soporte cerró 42 incidencias y abrió 9.\n\n"
             "| Área | Hecho | Pendiente |\n|---|---:|---:|\n| Ventas | 12 | 3 |\n| Soporte | 42 | 9 |\n"
             "| Finanzas | 5 | 2 |\n\n"
             "Para repetir el recuento:\n\n```python\nimport json\n\nwith open(\"incidencias.json\") as f:\n"
             "    datos = json.load(f)\nabiertas = [i for i in datos if i[\"estado\"] == \"abierta\"]\n"
             "print(len(abiertas))\n```\n\n"
             "Próximos pasos:\n\n- Pedir las facturas que faltan.\n- Revisar las incidencias abiertas con más de una semana.\n"
             "- Preparar el resumen para la reunión.\n\n") +
         kAnswerEnd;
}

// The page's helpers, after kWaitForPage. `armKey(key, tests)` times the person's next press of
// `key`: from its event to the frame drawn after the one that first meets each test, read from
// `window.__timing` ({at, painted: [...]}). `window.__received` counts the characters the page
// receives once `countReceived()` has run: command answers, events and channel messages.
constexpr const char* kScaleHelpers = R"JS(
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const until = (test, what = "", limit = 300000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => test() ? resolve() : (performance.now() - started > limit ? reject("timed out " + what) : setTimeout(check, 5));
    check();
  });
  const composer = () => document.querySelector(".composer textarea");
  const put = (box, text) => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
  };
  const rowsOf = (id) => [...document.querySelectorAll(`.conversation-row[data-chat="${id}"]`)];
  const sectionName = (row) => row.closest(".sidebar-section")?.querySelector("summary")?.textContent ?? "";
  const pinned = (id) => rowsOf(id).some((row) => sectionName(row).includes("Fijados"));
  const named = (id, name) => rowsOf(id).some((row) => row.querySelector(".conversation-name")?.textContent === name);
  const sentShown = (text) => [...document.querySelectorAll(".messages article.message.user")].some((node) => node.textContent.includes(text));
  const answered = (text, end) => {
    if (document.querySelector(".composer-stop, .pending-turn")) return false;
    const messages = [...document.querySelectorAll(".messages article.message")];
    const mine = messages.findLastIndex((node) => node.classList.contains("user") && node.textContent.includes(text));
    return mine >= 0 && mine === messages.length - 2 && messages[mine + 1].classList.contains("assistant") &&
      messages[mine + 1].textContent.includes(end);
  };
  const armKey = (key, tests) => {
    const timing = window.__timing = {painted: tests.map(() => undefined)};
    const pressed = (event) => {
      if (event.key !== key) return;
      timing.at = performance.now();
      removeEventListener("keydown", pressed, {capture: true});
    };
    addEventListener("keydown", pressed, {capture: true});
    tests.forEach((test, index) => {
      const watch = () => {
        if (timing.at !== undefined && test()) requestAnimationFrame(() => { timing.painted[index] = performance.now(); });
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
  };
  const keyTimes = async () => {
    try {
      await until(() => window.__timing.painted.every((at) => at !== undefined), "the key's outcome", 1200000);
    } catch (error) {
      const last = [...document.querySelectorAll(".messages article.message")].slice(-3);
      throw error + ": " + JSON.stringify({timing: window.__timing, busy: !!document.querySelector(".composer-stop, .pending-turn"),
        last: last.map((node) => node.className + " " + node.textContent.slice(-80))});
    }
    return window.__timing.painted.map((at) => at - window.__timing.at);
  };
  await until(() => document.body && document.body.dataset.ready === "true", "the page");
)JS";

// Installed once in the page: counts what the page receives. Command answers are counted where the
// page's bridge posts its calls (the message handler's postMessage, looked up at each call); a
// channel passed in a call's arguments is replaced by one that counts each message and hands it on,
// in order, to the page's own; the events the page listens to are listened to once more.
constexpr const char* kCountReceived = R"JS(
  const countReceived = async () => {
    const received = window.__received = {answers: 0, events: 0, channels: 0, polled: 0, lastAt: 0, log: []};
    // The answers of what the page reads on a timer whatever changes: the shown chat's side data
    // every 1.5 s (and once after a turn) and the chats running elsewhere every 2.5 s.
    const polls = new Set(["agent_snapshot", "vertex_context", "intake_snapshot", "intake_progress", "intake_references",
                           "vertex_running", "vertex_schedule"]);
    // Each message received, for KAVRO_HISTORY_LOG: what it was, its characters and its start.
    const logged = (kind, name, text) => received.log.push({kind, name, chars: text.length, head: text.slice(0, 240)});
    const ipc = window.__KAVRO_IPC__;
    const port = Object.getPrototypeOf(window.webkit.messageHandlers.kavro);
    const post = port.postMessage;
    const counted = (channel, name) => {
      let next = 0;
      return ipc.channel((message) => {
        const text = JSON.stringify(message) ?? "";
        received.channels += text.length;
        logged("channel", name, text);
        received.lastAt = performance.now();
        ipc.deliver(channel.$channel, next++, message);
      });
    };
    port.postMessage = function (body) {
      if (body && body.args && typeof body.args === "object") {
        const args = {...body.args};
        for (const [key, value] of Object.entries(args)) {
          if (value && typeof value === "object" && typeof value.$channel === "string") args[key] = counted(value, body.cmd);
        }
        body = {...body, args};
      }
      return post.call(this, body).then((text) => {
        if (typeof text === "string") {
          received.answers += text.length;
          if (polls.has(body.cmd)) received.polled += text.length;
          logged("answer", body.cmd, text);
        }
        received.lastAt = performance.now();
        return text;
      });
    };
    for (const name of ["kavro-store", "kavro-browser", "kavro-computer", "kavro-file-changed"]) {
      await ipc.listen(name, ({payload}) => {
        const text = JSON.stringify(payload) ?? "";
        received.events += text.length;
        logged("event", name, text);
        received.lastAt = performance.now();
      });
    }
  };
  const receivedLog = () => window.__received.log.splice(0);
  const receivedTotal = () => window.__received.answers + window.__received.events + window.__received.channels;
  const receivedOnceQuiet = async (quietMs) => {
    await until(() => performance.now() - window.__received.lastAt >= quietMs, "the page quiet");
    return [receivedTotal(), window.__received.polled];
  };
)JS";

// The figures of one home.
struct HomeFigures {
  double start_list_ms = 0, start_newest_ms = 0, search_ms = 0;
  double enter_ms = 0, turn_ms = 0, rename_ms = 0, pin_ms = 0;
  double turn_disk = 0, turn_handed = 0, turn_page = 0, turn_polled = 0;
  double rename_disk = 0, rename_handed = 0, rename_page = 0, rename_polled = 0;
  ui::ProcessMemory program_started, page_started, program_turns, page_turns;
  bool start_seen_late = false;
  // The changes' own sizes, read on the small home: the turn's two messages and the renamed chat's
  // entry (its messages left out) with its marks, as `vertex_snapshot` answers them.
  double turn_own = 0, rename_own = 0;
};

// What one change cost besides its time: bytes the program wrote (handed to write() and dirtied
// for the disk) and characters its page received.
struct ChangeBytes {
  double handed = 0, disk = 0, page = 0;
  double polled = 0;  // of `page`, the answers of the page's timed reads (kCountReceived)
};

class HistoryWindow {
 public:
  HistoryWindow(const XvfbServer& x, int chats) : display_(x.display()) {
    const auto identity = kavro::vertex::configured_identity();
    home_ = ui::write_history_home(dir_.path(), chats, identity.principal, identity.project);
    std::ofstream(dir_.path() / "adc.json", std::ios::binary)
        << R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})";
    const json answer = kavro::peers::model_chunk({kavro::peers::text_part(answer_text())}, "STOP", 480);
    fake_.peer().enqueue_matching("generate", [](const kavro::peers::ReceivedRequest&) { return true; },
                                  kavro::peers::model_stream({answer}), true);
    spawned_ms_ = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    app_ = std::make_unique<AppProcess>(display_, dir_.path(), std::vector<std::string>{},
                                        std::map<std::string, std::string>{
                                            {"KAVRO_TEST_SEAMS", json{{"hosts", fake_.host_map_entries()}}.dump()},
                                            {"GOOGLE_APPLICATION_CREDENTIALS", (dir_.path() / "adc.json").string()}});
  }

  const HistoryHome& home() const { return home_; }

  std::expected<json, std::string> run(const std::string& body) {
    auto answer = app_->script(std::string(kScaleHelpers) + kCountReceived + body, kStepLimit);
    if (!answer || !answer->contains("ok")) return std::unexpected(answer ? answer->dump() : "no answer");
    return (*answer)["ok"];
  }

  // From the program's start to the frame after the one that first shows the chat list, and to the
  // frame after the one that shows the newest chat's latest message drawn in full. Watched from the
  // moment the page has loaded, before the interface has started.
  std::expected<void, std::string> start(HomeFigures& figures) {
    if (!app_->wait_ready(kStepLimit)) return std::unexpected("no window");
    auto times = app_->script(fmt::format(R"JS(
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
      const listShown = () => !!document.querySelector(".conversation-row .conversation-name");
      const newestShown = () => {0};
      let list, newest, first = true, late = false;
      while (list === undefined || newest === undefined) {{
        const now = await frame();
        if (list === undefined && listShown()) {{ late = first; list = await frame(); }}
        if (newest === undefined && newestShown()) newest = await frame();
        first = false;
        if (now > 1200000) throw "the list or the newest chat never showed";
      }}
      return {{list: performance.timeOrigin + list - {1}, newest: performance.timeOrigin + newest - {1}, late}};
    )JS", fmt::format(ui::kLatestShown, ui::kNewestChatMessages - 1), spawned_ms_), kStepLimit);
    if (!times || !times->contains("ok")) return std::unexpected(times ? times->dump() : "no answer");
    figures.start_list_ms = (*times)["ok"]["list"].get<double>();
    figures.start_newest_ms = (*times)["ok"]["newest"].get<double>();
    figures.start_seen_late = (*times)["ok"]["late"].get<bool>();

    window_ = kavro::testing::find_window(display_, "KAVRO");
    if (!window_ || !kavro::testing::resize_window(display_, *window_, kWidth, kHeight)) return std::unexpected("no window to size");
    return step(run(fmt::format(R"JS({}
      document.querySelector(".startup-layer button")?.click();
      await putTourAside();
      await until(() => innerWidth === {} && innerHeight === {}, "the window's size");
      await countReceived();
      return true;)JS", kavro::testing::kPutTourAside, kWidth, kHeight)));
  }

  // The memory of both processes once the page has been quiet a moment.
  std::expected<std::pair<ui::ProcessMemory, ui::ProcessMemory>, std::string> memory() {
    if (auto quiet = run("for (let n = 0; n < 30; n += 1) await frame(); await new Promise((r) => setTimeout(r, 1500)); return true;"); !quiet) {
      return std::unexpected(quiet.error());
    }
    const auto page = ui::page_process(app_->pid());
    if (!page) return std::unexpected("no page process");
    auto program = ui::read_memory(app_->pid());
    auto shown = ui::read_memory(*page);
    if (!program || !shown) return std::unexpected("no memory figures");
    return std::pair{*program, *shown};
  }

  // The searched word put in the chat search as typing does: milliseconds to the frame after the
  // one that shows the messages found; then the search is cleared.
  std::expected<double, std::string> search() {
    auto time = run(fmt::format(R"JS(
      const box = document.querySelector(".sidebar-search");
      box.focus();
      const at = performance.now();
      put(box, {});
      await until(() => document.querySelector(".found-messages .found-chat"), "the messages found");
      const shown = await frame();
      put(box, "");
      await until(() => !document.querySelector(".found-messages"), "the search cleared");
      return shown - at;)JS", json(ui::kSearchedWord).dump()));
    if (!time) return std::unexpected(time.error());
    return time->get<double>();
  }

  // One turn sent with the Enter key in the chat shown: milliseconds to one's message painted and
  // to the answer painted in full.
  std::expected<std::pair<double, double>, std::string> turn(const std::string& text, ChangeBytes& bytes) {
    const std::string quoted = json(text).dump();
    if (auto armed = run(fmt::format(R"JS(
          await until(() => composer() && !composer().disabled, "the composer");
          composer().focus();
          put(composer(), {0});
          armKey("Enter", [() => sentShown({0}), () => answered({0}, {1})]);
          return true;)JS", quoted, json(kAnswerEnd).dump()));
        !armed) {
      return std::unexpected(armed.error());
    }
    auto times = keyed("Return", bytes);
    if (!times) return std::unexpected(times.error());
    return std::pair{(*times)[0].get<double>(), (*times)[1].get<double>()};
  }

  // The newest chat renamed as a person does: its row focused, F2, the new name, Enter.
  std::expected<double, std::string> rename(const std::string& name, ChangeBytes& bytes) {
    if (auto focused = focus_newest_row(); !focused) return std::unexpected(focused.error());
    if (!kavro::testing::press_key(display_, *window_, "F2")) return std::unexpected("F2 was not pressed");
    if (auto armed = run(fmt::format(R"JS(
          const field = () => document.querySelector(".rename-dialog input");
          await until(() => field() && document.activeElement === field(), "the rename dialog");
          put(field(), {0});
          armKey("Enter", [() => !field() && named({1}, {0})]);
          return true;)JS", json(name).dump(), json(home_.newest_id).dump()));
        !armed) {
      return std::unexpected(armed.error());
    }
    auto times = keyed("Return", bytes);
    if (!times) return std::unexpected(times.error());
    return (*times)[0].get<double>();
  }

  // The newest chat pinned or unpinned from its options menu, opened with Shift+F10 on its row.
  std::expected<double, std::string> pin(bool pinning, ChangeBytes& bytes) {
    if (auto focused = focus_newest_row(); !focused) return std::unexpected(focused.error());
    if (!kavro::testing::press_key(display_, *window_, "F10", {"Shift_L"})) return std::unexpected("Shift+F10 was not pressed");
    const std::string item = fmt::format(
        R"JS(const items = () => [...document.querySelectorAll(".floating-menu [role=menuitem]:not(:disabled)")];
        const item = () => items().find((node) => node.textContent.trim() === {});)JS", json(pinning ? "Fijar" : "Desfijar").dump());
    // The item is reached with the Down key from the one the menu focused.
    auto steps = run(item + R"JS(
      await until(() => item() && items().includes(document.activeElement), "the options menu");
      return items().indexOf(item()) - items().indexOf(document.activeElement);)JS");
    if (!steps) return std::unexpected(steps.error());
    for (int step = 0; step < steps->get<int>(); ++step) {
      if (!kavro::testing::press_key(display_, *window_, "Down")) return std::unexpected("Down was not pressed");
    }
    if (auto armed = run(item + fmt::format(R"JS(
          await until(() => document.activeElement === item(), "the item focused");
          armKey("Enter", [() => !document.querySelector(".floating-menu") && pinned({}) === {}]);
          return true;)JS", json(home_.newest_id).dump(), pinning));
        !armed) {
      return std::unexpected(armed.error());
    }
    auto times = keyed("Return", bytes);
    if (!times) return std::unexpected(times.error());
    return (*times)[0].get<double>();
  }

  // The two changes' own sizes, as `vertex_snapshot` answers the newest chat after the turns and
  // the renames: its last two messages, and the chat without its messages beside its marks.
  std::expected<std::pair<double, double>, std::string> own_sizes() {
    auto sizes = run(fmt::format(R"JS(
      const store = await window.__KAVRO_IPC__.invoke("vertex_snapshot");
      const chat = store.conversations.find((candidate) => candidate.id === {0});
      const turn = JSON.stringify(chat.messages.slice(-2)).length;
      const row = JSON.stringify({{...chat, messages: undefined}}).length + JSON.stringify(store.chat_metadata?.[{0}] ?? {{}}).length;
      return [turn, row];)JS", json(home_.newest_id).dump()));
    if (!sizes) return std::unexpected(sizes.error());
    return std::pair{(*sizes)[0].get<double>(), (*sizes)[1].get<double>()};
  }

  void screenshot(const std::string& name) const {
    kavro::testing::save_screenshot(display_, kavro::testing::artifact_folder() / name);
  }

 private:
  static std::expected<void, std::string> step(const std::expected<json, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
  }

  std::expected<void, std::string> focus_newest_row() {
    return step(run(fmt::format(R"JS(
      await until(() => rowsOf({0}).length > 0 && !document.querySelector(".floating-menu, .rename-dialog"), "the newest chat's row");
      rowsOf({0})[0].querySelector(".conversation-select").focus();
      await until(() => document.activeElement?.closest(".conversation-row")?.dataset.chat === {0}, "the row focused");
      return true;)JS", json(home_.newest_id).dump())));
  }

  // Presses `key` (armed before) and reads the key's times; then waits until the program's bytes
  // for the disk have not grown for kQuietFor, and the page has received nothing for as long: what
  // they grew by is the change's cost. Between the two reads of the program's writes, it writes two
  // answer lines of these scripts (some 40 bytes) to its standard output besides the change.
  std::expected<json, std::string> keyed(const std::string& key, ChangeBytes& bytes) {
    auto received_before = run("receivedLog(); return [receivedTotal(), window.__received.polled];");
    const auto before = ui::read_writes(app_->pid());
    if (!before || !received_before) return std::unexpected("no figures before the key");
    if (!kavro::testing::press_key(display_, *window_, key)) return std::unexpected(key + " was not pressed");
    auto times = run("return await keyTimes();");
    if (!times) return std::unexpected(times.error());
    auto last = ui::read_writes(app_->pid());
    const auto started = std::chrono::steady_clock::now();
    for (auto same_since = started; std::chrono::steady_clock::now() - same_since < kQuietFor;) {
      if (std::chrono::steady_clock::now() - started > kStepLimit) return std::unexpected("the writes never ended");
      std::this_thread::sleep_for(100ms);
      const auto now = ui::read_writes(app_->pid());
      if (!now || !last) return std::unexpected("no figures after the key");
      if (now->to_disk != last->to_disk) same_since = std::chrono::steady_clock::now();
      last = now;
    }
    auto received = run(fmt::format("return await receivedOnceQuiet({});", kQuietFor.count()));
    last = ui::read_writes(app_->pid());
    if (!received || !last) return std::unexpected("no figures after the key");
    bytes.handed = static_cast<double>(last->handed - before->handed);
    bytes.disk = static_cast<double>(last->to_disk - before->to_disk);
    bytes.page = (*received)[0].get<double>() - (*received_before)[0].get<double>();
    bytes.polled = (*received)[1].get<double>() - (*received_before)[1].get<double>();
    if (std::getenv("KAVRO_HISTORY_LOG") != nullptr) note_received();
    return *times;
  }

  // With KAVRO_HISTORY_LOG set: each message the page received for the change, on the standard error.
  void note_received() {
    const auto log = run("return receivedLog();");
    if (!log) return;
    for (const json& item : *log) {
      std::fprintf(stderr, "  received %s %s: %d characters: %s\n", item.value("kind", "").c_str(),
                   item.value("name", "").c_str(), item.value("chars", 0), item.value("head", "").c_str());
    }
  }

  std::string display_;
  TempDir dir_;
  HistoryHome home_;
  kavro::peers::CloudFake fake_{kavro::vertex::configured_identity().principal};
  double spawned_ms_ = 0;
  std::unique_ptr<AppProcess> app_;
  std::optional<kavro::testing::WindowInfo> window_;
};

// A line on the standard error for each step: a run on the large home takes long.
void note(const std::string& home, const std::string& what) {
  std::fprintf(stderr, "history, %s home: %s\n", home.c_str(), what.c_str());
}

// The medians of a change's bytes over its repetitions.
void take_medians(const std::vector<ChangeBytes>& all, double& handed, double& disk, double& page, double& polled) {
  std::vector<double> h, d, p, q;
  for (const auto& bytes : all) {
    h.push_back(bytes.handed);
    d.push_back(bytes.disk);
    p.push_back(bytes.page);
    q.push_back(bytes.polled);
  }
  handed = median(h);
  disk = median(d);
  page = median(p);
  polled = median(q);
}

// The whole script on one home of `chats` chats; an error text at the first step that failed.
std::expected<HomeFigures, std::string> measure_home(const XvfbServer& x, int chats, const std::string& label) {
  HomeFigures figures;
  HistoryWindow window(x, chats);
  const auto fail = [&](const std::string& why) -> std::expected<HomeFigures, std::string> {
    window.screenshot(fmt::format("history-{}-failure.png", label));
    return std::unexpected(fmt::format("{} home: {}", label, why));
  };
  note(label, fmt::format("{} chats, {} messages, a store of {:.1f} MB", chats, window.home().messages,
                          static_cast<double>(window.home().store_bytes) / 1e6));
  if (auto started = window.start(figures); !started) return fail(started.error());
  note(label, fmt::format("the list painted after {:.0f} ms, the newest chat after {:.0f} ms", figures.start_list_ms,
                          figures.start_newest_ms));
  auto started = window.memory();
  if (!started) return fail(started.error());
  std::tie(figures.program_started, figures.page_started) = *started;
  auto searched = window.search();
  if (!searched) return fail(searched.error());
  figures.search_ms = *searched;
  note(label, fmt::format("the first search shown after {:.0f} ms", figures.search_ms));

  std::vector<double> enters, turns, renames, pins;
  std::vector<ChangeBytes> turn_bytes, rename_bytes;
  for (int turn = 0; turn < history_turns(); ++turn) {
    ChangeBytes bytes;
    auto times = window.turn(fmt::format("Turno {}: ¿qué cambió esta semana en el proyecto?", turn + 1), bytes);
    if (!times) return fail(times.error());
    enters.push_back(times->first);
    turns.push_back(times->second);
    turn_bytes.push_back(bytes);
    note(label, fmt::format("turn {}: {:.0f} ms to the message, {:.0f} ms to the answer, {:.0f} bytes to disk, {:.0f} "
                            "written, {:.0f} characters to the page ({:.0f} of its timed reads)", turn + 1, times->first,
                            times->second, bytes.disk, bytes.handed, bytes.page, bytes.polled));
  }
  window.screenshot(fmt::format("history-{}-after-turns.png", label));
  auto after_turns = window.memory();
  if (!after_turns) return fail(after_turns.error());
  std::tie(figures.program_turns, figures.page_turns) = *after_turns;

  for (int rename = 0; rename < kRenames; ++rename) {
    ChangeBytes bytes;
    auto time = window.rename(fmt::format("Informe semanal, versión {}", rename + 2), bytes);
    if (!time) return fail(time.error());
    renames.push_back(*time);
    rename_bytes.push_back(bytes);
    note(label, fmt::format("rename {}: {:.0f} ms, {:.0f} bytes to disk, {:.0f} written, {:.0f} characters to the page "
                            "({:.0f} of its timed reads)", rename + 1, *time, bytes.disk, bytes.handed, bytes.page,
                            bytes.polled));
  }
  for (int press = 0; press < kPinPresses; ++press) {
    ChangeBytes bytes;
    auto time = window.pin(press % 2 == 0, bytes);
    if (!time) return fail(time.error());
    pins.push_back(*time);
    note(label, fmt::format("pin press {}: {:.0f} ms", press + 1, *time));
  }
  window.screenshot(fmt::format("history-{}-end.png", label));
  if (chats == 1) {
    auto own = window.own_sizes();
    if (!own) return fail(own.error());
    std::tie(figures.turn_own, figures.rename_own) = *own;
  }

  figures.enter_ms = median(enters);
  figures.turn_ms = median(turns);
  figures.rename_ms = median(renames);
  figures.pin_ms = median(pins);
  take_medians(turn_bytes, figures.turn_handed, figures.turn_disk, figures.turn_page, figures.turn_polled);
  take_medians(rename_bytes, figures.rename_handed, figures.rename_disk, figures.rename_page, figures.rename_polled);
  return figures;
}

void report(benchmark::State& state, const std::string& prefix, const HomeFigures& figures) {
  const std::map<std::string, double> values = {
      {"start_list_ms", figures.start_list_ms},
      {"start_newest_ms", figures.start_newest_ms},
      {"start_seen_late", figures.start_seen_late ? 1.0 : 0.0},
      {"search_ms", figures.search_ms},
      {"enter_ms", figures.enter_ms},
      {"turn_ms", figures.turn_ms},
      {"rename_ms", figures.rename_ms},
      {"pin_ms", figures.pin_ms},
      {"turn_disk_bytes", figures.turn_disk},
      {"turn_written_bytes", figures.turn_handed},
      {"turn_page_chars", figures.turn_page},
      {"turn_page_polled_chars", figures.turn_polled},
      {"rename_disk_bytes", figures.rename_disk},
      {"rename_written_bytes", figures.rename_handed},
      {"rename_page_chars", figures.rename_page},
      {"rename_page_polled_chars", figures.rename_polled},
      {"program_start_mib", figures.program_started.private_mib},
      {"page_start_mib", figures.page_started.private_mib},
      {"program_turns_mib", figures.program_turns.private_mib},
      {"page_turns_mib", figures.page_turns.private_mib},
  };
  for (const auto& [name, value] : values) state.counters[prefix + name] = value;
}

void BM_YearsOfHistory(benchmark::State& state) {
  XvfbServer x(fmt::format("{}x{}x24", kWidth, kHeight));
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const int chats = history_chats();
  for (auto _ : state) {
    auto small = measure_home(x, 1, "small");
    if (!small) return state.SkipWithError(small.error().c_str());
    auto large = measure_home(x, chats, "large");
    if (!large) return state.SkipWithError(large.error().c_str());
    state.SetIterationTime(large->turn_ms / 1000);
    report(state, "small_", *small);
    report(state, "large_", *large);
    state.counters["chats"] = chats;
    state.counters["turn_own_bytes"] = small->turn_own;
    state.counters["rename_own_bytes"] = small->rename_own;
  }
}

BENCHMARK(BM_YearsOfHistory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
