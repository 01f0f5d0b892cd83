// A long day of use in the real program's window under Xvfb at 1280 × 800, against the fake cloud:
// a few hundred turns over many chats (answers of a few paragraphs with a code block, a table and a
// list), switching chats as it goes, with the settings and the side panel opened and closed every
// 50 turns, then chat windows opened and closed. Reported: the private memory the program's
// process and its page's process add per 100 turns after a warm-up, beside what the stored state
// adds; and the time from the Enter key to the frame that shows the sent message, on an empty home
// and on the full home (a new chat, and a chat of 40 messages), and at the day's start and end.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/cloud_fake.hpp"
#include "support/median.hpp"
#include "support/temp_dir.hpp"
#include "ui/process_figures.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;
using kavro::bench::ui::page_process;
using kavro::bench::ui::ProcessMemory;
using kavro::bench::ui::read_memory;
namespace fs = std::filesystem;

constexpr int kChats = 20;
constexpr int kTurnsInARow = 5;  // turns sent in one chat before the next is opened
constexpr int kTimedTurns = 7;   // turns sent with the Enter key and timed, at each point
constexpr int kChatWindows = 10;
constexpr int kSampleEvery = 15;  // turns between two reads of the memory

// The day's length: KAVRO_LONG_DAY_TURNS turns (300 by default), the first quarter a warm-up.
int day_turns() {
  const char* set = std::getenv("KAVRO_LONG_DAY_TURNS");
  const int turns = set != nullptr ? std::atoi(set) : 0;
  return turns >= 40 ? turns : 300;
}

std::string answer_text() {
  return "Aquí tienes el resumen del trimestre, con lo que cambió y lo que queda por hacer.\n\n"
         "Las ventas crecieron en las tres regiones; el norte lidera y el sur se recupera despacio tras "
         "el cierre de dos tiendas. Los costes de transporte bajaron al cambiar de proveedor.\n\n"
         "| Región | Ventas | Cambio |\n|---|---:|---:|\n| Norte | 1.240 | +12 % |\n| Centro | 980 | +4 % |\n"
         "| Sur | 610 | +1 % |\n\n"
         "Para repetir el cálculo:\n\n```python\nimport csv\n\ntotal = 0\nwith open(\"ventas.csv\") as f:\n"
         "    for fila in csv.DictReader(f):\n        total += float(fila[\"importe\"])\nprint(total)\n```\n\n"
         "Próximos pasos:\n\n- Revisar los precios del sur.\n- Cerrar el contrato con el nuevo proveedor.\n"
         "- Preparar la presentación para el comité del lunes.\n";
}

// The page's helpers after kWaitForPage. `send(text)` puts the text in the composer as typing
// does and presses its button; `turnDone(text)` waits until the message and its answer are shown
// and the turn is over; `armEnter(text)` times the person's next key: from its event to the frame
// drawn after the one that first shows the message sent, read by `enterTime()`.
constexpr const char* kDayHelpers = R"JS(
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const composer = () => document.querySelector(".composer textarea");
  const put = (text) => {
    const box = composer();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
  };
  const sentShown = (text) => [...document.querySelectorAll(".messages article.message.user")].some((node) => node.textContent.includes(text));
  const turnDone = async (text) => {
    await until(() => {
      if (document.querySelector(".composer-stop, .pending-turn")) return false;
      const users = [...document.querySelectorAll(".messages article.message.user")];
      const mine = users.findIndex((node) => node.textContent.includes(text));
      return mine >= 0 && mine === users.length - 1 &&
        [...document.querySelectorAll(".messages article.message")].at(-1)?.classList.contains("assistant");
    }, "the answer to " + text);
  };
  const send = async (text) => {
    await until(() => composer() && !composer().disabled, "the composer");
    put(text);
    await until(() => { const b = document.querySelector(".composer-submit:not(.composer-stop)"); return b && !b.disabled; }, "the send button");
    document.querySelector(".composer-submit:not(.composer-stop)").click();
    await turnDone(text);
  };
  const armEnter = (text) => {
    const input = window.__input = {};
    addEventListener("keydown", () => { if (input.at === undefined) input.at = performance.now(); }, {capture: true, once: true});
    const watch = () => {
      if (input.at !== undefined && sentShown(text)) requestAnimationFrame(() => { input.painted = performance.now(); });
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  };
  const openChat = async (name) => {
    const row = () => [...document.querySelectorAll(".conversation-row")].find((node) => node.querySelector(".conversation-name")?.textContent.startsWith(name));
    await until(row, "the chat " + name);
    row().querySelector(".conversation-select").click();
    await until(() => row()?.classList.contains("selected") && composer(), "the chat " + name + " shown");
  };
  // A new chat exists from its first message on, named after it.
  const newChat = async () => {
    document.querySelector(".new-chat").click();
    await until(() => composer() && !document.querySelector(".conversation-row.selected"), "a new chat");
  };
)JS";

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

// Least-squares slope of `values` over `turns`, per 100 turns.
double slope_per_100(const std::vector<double>& turns, const std::vector<double>& values) {
  const auto n = static_cast<double>(turns.size());
  double mean_turn = 0, mean_value = 0;
  for (std::size_t at = 0; at < turns.size(); ++at) {
    mean_turn += turns[at] / n;
    mean_value += values[at] / n;
  }
  double covariance = 0, variance = 0;
  for (std::size_t at = 0; at < turns.size(); ++at) {
    covariance += (turns[at] - mean_turn) * (values[at] - mean_value);
    variance += (turns[at] - mean_turn) * (turns[at] - mean_turn);
  }
  return variance > 0 ? 100 * covariance / variance : 0;
}

using kavro::bench::median;

class LongDay {
 public:
  explicit LongDay(const XvfbServer& x) : display_(x.display()) {
    auto store = kavro::vertex::default_data(kavro::vertex::configured_identity());
    store.consent = true;
    fs::create_directories(home_.path() / ".kavro/private-r8");
    std::ofstream(home_.path() / ".kavro/private-r8/gateway-r7.json", std::ios::binary)
        << kavro::vertex::store_to_json_text(store).value();
    std::ofstream(home_.path() / "adc.json", std::ios::binary)
        << R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})";
    const json answer = kavro::peers::model_chunk({kavro::peers::text_part(answer_text())}, "STOP", 420);
    fake_.peer().enqueue_matching("generate", [](const kavro::peers::ReceivedRequest&) { return true; },
                                  kavro::peers::model_stream({answer}), true);
    app_ = std::make_unique<AppProcess>(display_, home_.path(), std::vector<std::string>{},
                                        std::map<std::string, std::string>{
                                            {"KAVRO_TEST_SEAMS", json{{"hosts", fake_.host_map_entries()}}.dump()},
                                            {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}});
  }

  std::expected<json, std::string> run(const std::string& body, const std::string& window = "main") {
    auto answer = app_->script(std::string(kavro::testing::kWaitForPage) + kDayHelpers + body, 120s, window);
    if (!answer || !answer->contains("ok")) return std::unexpected(answer ? answer->dump() : "no answer");
    return (*answer)["ok"];
  }

  std::expected<void, std::string> open() {
    if (!app_->wait_ready(60s)) return std::unexpected("no window");
    window_ = kavro::testing::find_window(display_, "KAVRO");
    if (!window_ || !kavro::testing::resize_window(display_, *window_, 1280, 800)) return std::unexpected("no window to size");
    auto shown = run(std::string(kavro::testing::kPutTourAside) + R"JS(
      document.querySelector(".startup-layer button")?.click();
      await putTourAside();
      await until(() => innerWidth === 1280 && innerHeight === 800, "the window's size");
      window.__storeEvents = 0;
      await window.__KAVRO_IPC__.listen("kavro-store", () => { window.__storeEvents += 1; });
      return true;
    )JS");
    if (!shown) return std::unexpected(shown.error());
    return {};
  }

  // Sends `text` in the chat shown with the Enter key pressed through X: milliseconds from the
  // key to the frame after the one that shows it.
  std::expected<double, std::string> timed_turn(const std::string& text) {
    if (auto armed = run(fmt::format("await until(() => composer() && !composer().disabled, 'the composer');"
                                     "composer().focus(); put({0}); armEnter({0}); return true;",
                                     json(text).dump()));
        !armed) {
      return std::unexpected(armed.error());
    }
    if (!kavro::testing::press_key(display_, *window_, "Return")) return std::unexpected("the key was not pressed");
    auto time = run(fmt::format(R"JS(
      await until(() => window.__input.painted !== undefined, "the message painted");
      const ms = window.__input.painted - window.__input.at;
      await turnDone({});
      return ms;)JS", json(text).dump()));
    if (!time) return std::unexpected(time.error());
    return time->get<double>();
  }

  std::expected<double, std::string> timed_turns(const std::string& label) {
    std::vector<double> times;
    for (int turn = 0; turn < kTimedTurns; ++turn) {
      auto time = timed_turn(fmt::format("{} {}: ¿qué cambió desde ayer?", label, turn + 1));
      if (!time) return std::unexpected(time.error());
      times.push_back(*time);
    }
    return median(times);
  }

  std::expected<void, std::string> new_chat() { return step(run("await newChat(); return true;")); }

  std::expected<void, std::string> open_chat(const std::string& name) {
    return step(run(fmt::format("await openChat({}); return true;", json(name).dump())));
  }

  std::expected<void, std::string> turn(const std::string& text) {
    return step(run(fmt::format("await send({}); return true;", json(text).dump())));
  }

  // The settings dialog opened and closed with its close button, then the chat's side panel opened
  // and closed with its button in the chat's heading.
  std::expected<void, std::string> open_and_close_views() {
    return step(run(R"JS(
      document.querySelector('.rail-button[aria-label="Configuración"]').click();
      await until(() => document.querySelector(".settings-dialog"), "the settings");
      await frame();
      document.querySelector(".settings-dialog .settings-close").click();
      await until(() => !document.querySelector(".settings-dialog") && composer(), "the settings closed");
      const rail = () => document.querySelector(".conversation-tools .heading-button[aria-pressed]");
      const pressed = rail().getAttribute("aria-pressed");
      rail().click();
      await until(() => rail().getAttribute("aria-pressed") !== pressed, "the side panel");
      await frame();
      rail().click();
      await until(() => rail().getAttribute("aria-pressed") === pressed, "the side panel back");
      return true;)JS"));
  }

  std::expected<void, std::string> chat_windows(const std::string& chat) {
    auto id = run(fmt::format(R"JS(
      await openChat({});
      return (await window.__KAVRO_IPC__.invoke("vertex_snapshot")).selected;)JS", json(chat).dump()));
    if (!id) return std::unexpected(id.error());
    const std::string label = "chat-" + id->get<std::string>();
    for (int opened = 0; opened < kChatWindows; ++opened) {
      if (auto shown = step(run(fmt::format("await window.__KAVRO_IPC__.invoke('window_open_chat', {{id: {}}}); return true;", id->dump())));
          !shown) {
        return shown;
      }
      std::optional<json> started;
      for (int tries = 0; tries < 600 && !(started && started->value("ok", false)); ++tries) {
        started = app_->script("return document.body?.dataset.ready === 'true' && !!document.querySelector('.composer textarea');", 10s, label);
        if (!(started && started->value("ok", false))) std::this_thread::sleep_for(50ms);
      }
      if (!started || !started->value("ok", false)) return std::unexpected("the chat's window did not start");
      app_->send(json{{"id", "close"}, {"close", label}});
      for (int tries = 0; tries < 600; ++tries) {
        auto gone = app_->script("return true;", 10s, label);
        if (gone && gone->contains("error")) break;
        std::this_thread::sleep_for(50ms);
      }
    }
    return {};
  }

  // The memory of both processes once the page has been quiet a moment.
  std::expected<std::pair<ProcessMemory, ProcessMemory>, std::string> memory() {
    if (auto quiet = run("for (let n = 0; n < 30; n += 1) await frame(); await new Promise((r) => setTimeout(r, 1500)); return true;"); !quiet) {
      return std::unexpected(quiet.error());
    }
    const auto page = page_process(app_->pid());
    if (!page) return std::unexpected("no page process");
    auto program = read_memory(app_->pid());
    auto shown = read_memory(*page);
    if (!program || !shown) return std::unexpected("no memory figures");
    return std::pair{*program, *shown};
  }

  std::uintmax_t stored_bytes() const { return folder_bytes(home_.path() / ".kavro"); }

 private:
  static std::expected<void, std::string> step(const std::expected<json, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
  }

  std::string display_;
  TempDir home_;
  kavro::peers::CloudFake fake_{kavro::vertex::configured_identity().principal};
  std::unique_ptr<AppProcess> app_;
  std::optional<kavro::testing::WindowInfo> window_;
};

// A chat is named after its first message: the first chat after the first timed turn, the others
// after their first turn of the day.
std::string chat_name(int chat) {
  return chat == 0 ? std::string("Inicio 1:") : fmt::format("Turno {}:", chat * kTurnsInARow + 1);
}

void BM_LongDay(benchmark::State& state) {
  XvfbServer x("1280x800x24");
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const int turns = day_turns();
  const int warm_up = turns / 4;
  for (auto _ : state) {
    LongDay day(x);
    const auto fail = [&](const std::string& why) {
      kavro::testing::save_screenshot(x.display(), kavro::testing::artifact_folder() / "long-day-failure.png");
      state.SkipWithError(why.c_str());
    };
    if (auto opened = day.open(); !opened) return fail(opened.error());
    if (auto made = day.new_chat(); !made) return fail(made.error());
    auto empty = day.timed_turns("Inicio");
    if (!empty) return fail(empty.error());

    // The memory read every kSampleEvery turns from the warm-up on: its growth is the slope through
    // them, so that one read taken just before or after the page's collections does not make it.
    std::vector<double> sampled_turns, program_mib, page_mib, program_anonymous_mib, page_anonymous_mib, stored_mib;
    int current = 0;
    for (int turn = 0; turn < turns; ++turn) {
      const int chat = (turn / kTurnsInARow) % kChats;
      const bool first_in_chat = turn / kTurnsInARow == chat && turn % kTurnsInARow == 0 && chat > 0;
      if (chat != current || turn == 0) {
        auto opened = first_in_chat ? day.new_chat() : day.open_chat(chat_name(chat));
        if (!opened) return fail(opened.error());
        current = chat;
      }
      if (auto sent = day.turn(fmt::format("Turno {}: resume el estado del proyecto {}", turn + 1, chat + 1)); !sent) {
        return fail(sent.error());
      }
      if ((turn + 1) % 50 == 0) {
        if (auto views = day.open_and_close_views(); !views) return fail(views.error());
      }
      if (turn + 1 >= warm_up && (turn + 1 - warm_up) % kSampleEvery == 0) {
        auto memory = day.memory();
        if (!memory) return fail(memory.error());
        sampled_turns.push_back(turn + 1);
        program_mib.push_back(memory->first.private_mib);
        page_mib.push_back(memory->second.private_mib);
        program_anonymous_mib.push_back(memory->first.anonymous_mib);
        page_anonymous_mib.push_back(memory->second.anonymous_mib);
        stored_mib.push_back(static_cast<double>(day.stored_bytes()) / (1024.0 * 1024.0));
      }
    }
    auto events = day.run("return window.__storeEvents;");
    // Each change saved makes the window read the whole store again.
    if (events) state.counters["store_reads_per_turn"] = events->get<double>() / (turns + kTimedTurns);
    auto end = day.memory();
    if (!end) return fail(end.error());
    // What the page holds at rest after the day: its elements, and animations still running (none
    // once every turn has ended).
    auto held = day.run("return [document.getElementsByTagName('*').length, document.getAnimations().length];");
    if (!held) return fail(held.error());

    auto last = day.timed_turns("Final");
    if (!last) return fail(last.error());
    if (auto made = day.new_chat(); !made) return fail(made.error());
    auto full = day.timed_turns("Nuevo");
    if (!full) return fail(full.error());
    if (auto windows = day.chat_windows(chat_name(0)); !windows) return fail(windows.error());
    auto after_windows = day.memory();
    if (!after_windows) return fail(after_windows.error());

    state.SetIterationTime(*last / 1000);
    state.counters["turns"] = turns;
    state.counters["program_private_mib_per_100"] = slope_per_100(sampled_turns, program_mib);
    state.counters["page_private_mib_per_100"] = slope_per_100(sampled_turns, page_mib);
    state.counters["program_anon_mib_per_100"] = slope_per_100(sampled_turns, program_anonymous_mib);
    state.counters["page_anon_mib_per_100"] = slope_per_100(sampled_turns, page_anonymous_mib);
    state.counters["page_elements"] = (*held)[0].get<double>();
    state.counters["page_animations"] = (*held)[1].get<double>();
    state.counters["program_pss_mib"] = end->first.pss_mib;
    state.counters["page_pss_mib"] = end->second.pss_mib;
    state.counters["stored_mib_per_100"] = slope_per_100(sampled_turns, stored_mib);
    state.counters["windows_program_mib"] = after_windows->first.private_mib - end->first.private_mib;
    state.counters["windows_page_mib"] = after_windows->second.private_mib - end->second.private_mib;
    state.counters["enter_empty_ms"] = *empty;
    state.counters["enter_full_new_ms"] = *full;
    state.counters["enter_last_ms"] = *last;
    state.counters["full_over_empty"] = *full / *empty;
    state.counters["last_over_first"] = *last / *empty;
  }
}

BENCHMARK(BM_LongDay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
