// Computer use in the real program under Xvfb with openbox: a run against the fake cloud service
// clicks where the model points, shows the model 1280-pixel screenshots without the control bar,
// waits for the person's confirmation, ends with its usage line, stops when asked and restores the
// windows; the self-test opens the text editor through the desktop's launcher and types its line.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <sstream>

#include "common/base64.hpp"
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

// Drives the real program on its own 1920×1080 display and judges it from three sides: the events
// its page hears, the requests a fake cloud service receives and the clicks, launches and typed
// text a fixture program logs. The window manager comes up first, then the fixture, then the
// program with its cloud hosts mapped to the fake. Model answers are queued before the run that
// uses them, one per request. The page gathers events in a single array from before the first run,
// so a test that starts a second run has to empty it in between.
extern char** environ;

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Red, green and blue from the high byte down, the layout pixel() builds, so the two compare
// directly.
constexpr unsigned long kAreaColour = 0x2E7D32;  // the fixture's test area

// A program of the test desktop, ended with its process group when the test ends.
class DesktopProgram {
 public:
  // The argument list is taken by value because posix_spawnp wants mutable, null-terminated char
  // pointers; they point into argv and environment, which must stay alive until the call returns.
  // argv needs at least the program's name. The program sees only the three variables given here.
  DesktopProgram(const std::string& display, std::vector<std::string> argv) {
    std::vector<std::string> environment{"DISPLAY=" + display, "HOME=/tmp", "PATH=/usr/bin:/bin"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With no group id set, the child leads a new process group whose id is its own pid, which is
    // what lets the destructor reach the programs it started in turn.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp reports failure through its return value, and pid_ is not to be relied on then,
    // so it goes back to -1 for started() and the destructor.
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // The guard matters: negating -1 would signal process 1, and 0 would signal the test's own
  // group. The signal goes to the whole group, while waitpid collects only the leader and blocks
  // until it has ended.
  ~DesktopProgram() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Waits until `test` holds, checking every 50 ms for at most a minute.
bool wait_until(const std::function<bool()>& test) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  // The deadline is looked at only between checks, so a test that blocks, such as a page script
  // with its 15 s limit, can run past it.
  while (std::chrono::steady_clock::now() < end) {
    if (test()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Asks the root window for the property that window managers following the EWMH convention set
// once they are in charge. Each call opens and closes its own connection, so it can be polled, and
// a display that does not answer counts as "not yet".
bool window_manager_running(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property still returns Success, only with no items, so the count has to be checked
  // as well.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display),
                                        XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return found;
}

// Reads the whole log afresh on each call. A file that does not exist yet gives no lines, so
// callers may poll before the fixture has written anything.
std::vector<std::string> log_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a line caught half written does not match and the next poll finds it
// complete.
bool logged(const fs::path& file, const std::string& line) {
  const auto lines = log_lines(file);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Three bytes per pixel, row after row without padding. A width and height of 0 mean the picture
// could not be decoded.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgb;
};

// Bad base64 or a bad PNG gives an empty Picture and no error, so callers check the width before
// they read pixels.
Picture decode_png(const std::string& base64) {
  const auto bytes = common::base64_decode_strict(base64);
  Picture picture;
  if (!bytes) return picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return picture;
  // Set after the header is read, because reading it fills in the file's own format; the new value
  // makes libpng convert to plain RGB. PNG_IMAGE_SIZE depends on it and has to come after.
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

// x and y must lie inside the picture, as nothing is checked here. The bytes are read as unsigned
// so that values from 0x80 up do not turn negative: 2E, 7D, 32 become 0x2E7D32.
unsigned long pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
  const auto* p = reinterpret_cast<const unsigned char*>(picture.rgb.data()) + (static_cast<std::size_t>(y) * picture.width + x) * 3;
  return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
}

// Builds the body of a page script. The command is quoted and escaped as a JSON string, but args
// goes in as it is, as a JavaScript expression, so callers write literals such as {allow: true}. A
// rejected call becomes {error: …} instead of a failed script, which lets a test compare the
// message.
std::string invoke(const std::string& command, const std::string& args) {
  return "try { return {ok: await window.__KAVRO_IPC__.invoke(" + json(command).dump() + ", " + args +
         ")}; } catch (error) { return {error: error.text}; }";
}

// The "kavro-computer" events the main page has heard, once `test` (a JS expression over `events`)
// holds.
std::string events_once(const std::string& test) {
  // Hands back every event gathered so far, not just the one that met the test, which is how the
  // whole sequence of a run can be compared.
  return std::string(kWaitForPage) + "const events = await until(() => { const events = window.__computer || []; return (" +
         test + ") ? events : null; }, 'computer events', () => JSON.stringify(window.__computer));" +
         "return {ok: events};";
}

// What a page script returned (its {ok: …} or {error: …}); null when no answer came.
json returned(AppProcess& app, const std::string& body, std::chrono::milliseconds limit = 15s) {
  // There are two layers of "ok": the script call's own comes off here and the body's stays. An
  // invoke that yields 1 arrives as {ok: {ok: 1}} and the test compares {ok: 1}.
  auto answer = app.script(body, limit);
  if (!answer) return json();
  if (answer->contains("ok")) return (*answer)["ok"];
  return *answer;
}

// Members are built in the order they are declared and destroyed in reverse: the display must
// exist before openbox_ and home_ before log_, and the desktop's programs end before the display
// goes away.
class ComputerUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(openbox_.started());
    ASSERT_TRUE(wait_until([&] { return window_manager_running(x_.display()); })) << "openbox did not start";
    // The desktop's programs start once its window manager runs.
    fixture_.emplace(x_.display(), std::vector<std::string>{KAVRO_DESKTOP_FIXTURE_PATH, log_.string()});
    ASSERT_TRUE(fixture_->started());
    ASSERT_TRUE(wait_until([&] { return logged(log_, "ready"); })) << "the desktop fixture did not start";
    // start_app names this file in GOOGLE_APPLICATION_CREDENTIALS, so it has to be there before
    // the program starts.
    write_file(home_.path() / "adc.json",
               R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  }

  // Gives nullptr if the window does not become ready or the listener cannot be set, so callers
  // assert on the result. The listener is in place before any run begins; otherwise the early
  // events, "start" first, could be missed.
  std::unique_ptr<AppProcess> start_app(const json& dialogs) {
    const json seams{{"hosts", fake_.host_map_entries()}, {"dialogs", dialogs}};
    auto app = std::make_unique<AppProcess>(
        x_.display(), home_.path(), std::vector<std::string>{},
        std::map<std::string, std::string>{{"KAVRO_TEST_SEAMS", seams.dump()},
                                           {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}});
    if (!app->wait_ready(60s)) return nullptr;
    const json listening = returned(*app, std::string(kWaitForPage) +
                                               "window.__computer = [];"
                                               "await window.__KAVRO_IPC__.listen('kavro-computer', (e) => window.__computer.push(e.payload));"
                                               "return {ok: true};");
    if (listening != json{{"ok", true}}) return nullptr;
    return app;
  }

  XvfbServer x_{"1920x1080x24"};
  TempDir home_;
  fs::path log_ = home_.path() / "desktop.log";
  DesktopProgram openbox_{x_.display(), {"openbox", "--sm-disable"}};
  // Empty until the window manager runs. It is filled with emplace because a temporary copied in
  // would end the program from its own destructor.
  std::optional<DesktopProgram> fixture_;
  peers::CloudFake fake_{vertex::configured_identity().principal};
};

TEST_F(ComputerUseTest, GoalRunConfirmStopAndTheWindowsComeBack) {
  // The model points on a scale of 0 to 1000 in both directions: 500, 500 on the 1920×1080 screen
  // is the click at 960, 540 expected below, and 250, 750 is 480, 810.
  json click = peers::call_part("click_at", {{"x", 500}, {"y", 500}, {"intent", "Pulso en el centro"}});
  fake_.peer().enqueue("computer", peers::ScriptedAnswer::json(200, peers::computer_reply({peers::text_part("Veo la pantalla."), click}).dump()));
  json risky = peers::call_part(
      "click_at", {{"x", 250}, {"y", 750}, {"safety_decision", {{"decision", "require_confirmation"}, {"explanation", "¿Pulso aquí?"}}}});
  fake_.peer().enqueue("computer", peers::ScriptedAnswer::json(200, peers::computer_reply({risky}).dump()));
  fake_.peer().enqueue("computer", peers::ScriptedAnswer::json(200, peers::computer_reply({peers::call_part("take_screenshot", json::object())}).dump()));
  fake_.peer().enqueue("computer", peers::ScriptedAnswer::json(200, peers::computer_reply({peers::text_part("Terminado.")}).dump()));

  auto app = start_app(json::array({"no", "no"}));
  ASSERT_TRUE(app);
  // The leading spaces must be gone in the first request, where the goal is expected right after
  // the colon and one space.
  EXPECT_EQ(returned(*app, invoke("computer_start", "{goal: '  pulsa en el centro  '}")), (json{{"ok", 1}}));

  // The bar is on the screen while the run waits for the person; the model's pictures never show it.
  const json confirm = returned(*app, events_once("events.some((e) => e.phase === 'confirm')"), 90s);
  ASSERT_TRUE(confirm.contains("ok")) << confirm.dump();
  EXPECT_TRUE(wait_until([&] { return logged(log_, "click 960 540 1"); })) << "click 960 540 1";
  ASSERT_TRUE(wait_until([&] {
    auto bar = find_window(x_.display(), "KAVRO controla el equipo");
    return bar && bar->mapped && screen_pixel(x_.display(), bar->x + 250, bar->y + 74) != kAreaColour;
  }));
  EXPECT_EQ(returned(*app, invoke("computer_running", "{}")), (json{{"ok", true}}));
  // A start during a run is refused and sends nothing to the model, which the count of four
  // requests below confirms.
  EXPECT_EQ(returned(*app, invoke("computer_start", "{goal: 'otra cosa'}")),
            (json{{"error", "KAVRO ya está controlando el equipo"}}));
  EXPECT_EQ(returned(*app, invoke("computer_confirm", "{allow: true}")), (json{{"ok", nullptr}}));

  const json done = returned(*app, events_once("events.some((e) => e.phase === 'done')"), 90s);
  ASSERT_TRUE(done.contains("ok")) << done.dump();
  EXPECT_TRUE(wait_until([&] { return logged(log_, "click 480 810 1"); })) << "click 480 810 1";
  std::vector<std::string> phases;
  for (const json& event : done["ok"]) {
    EXPECT_EQ(event["run"], 1);
    // Joins phase and step, so {phase: "act", step: 1} reads "act 1" and an event without a step
    // is just its phase.
    phases.push_back(event["phase"].get<std::string>() + (event.contains("step") ? " " + event["step"].dump() : ""));
  }
  // Step 1 thinks twice, its answer being the one with both a text and an intent; step 2 has
  // neither and goes straight to "confirm", which must come before "act 2". The last answer holds
  // no call, and that ends the run.
  EXPECT_EQ(phases, (std::vector<std::string>{"start", "see 0", "think 1", "think 1", "act 1", "see 1", "confirm 2",
                                              "act 2", "see 2", "act 3", "see 3", "think 4", "done"}));
  const json& last = done["ok"].back();
  // Four answers at 1000 tokens in and 120 out each; the run stopped after one answer shows 1000
  // and 120.
  EXPECT_EQ(last["text"], "Terminado.\n\nUso: 4 pasos · 4000 tokens de entrada y 480 de salida · ≈ 0.18 MXN (0.010 USD)");

  const auto requests = fake_.peer().received("computer");
  ASSERT_EQ(requests.size(), 4u);
  const json first = json::parse(requests[0].body);
  EXPECT_EQ(first["contents"][0]["parts"][0]["text"].get<std::string>().rfind(
                "Controlas una computadora con Linux (pantalla de 1920×1080). Lo que pide la persona: pulsa en el centro", 0),
            0u);
  const Picture picture = decode_png(first["contents"][0]["parts"][1]["inlineData"]["data"].get<std::string>());
  EXPECT_EQ(picture.width, 1280u);
  EXPECT_EQ(picture.height, 720u);
  // The results of the three calls stand at 2, 4 and 6 of the contents. By the fourth request the
  // picture in entry 0 has given way to a note, while the one in entry 2 is still sent.
  const json fourth = json::parse(requests[3].body);
  EXPECT_EQ(fourth["contents"][0]["parts"][1], (json{{"text", "(captura anterior omitida)"}}));
  EXPECT_EQ(fourth["contents"][2]["parts"][0]["functionResponse"]["parts"][0]["inlineData"]["mimeType"], "image/png");
  EXPECT_EQ(json::parse(requests[2].body)["contents"][4]["parts"][0]["functionResponse"]["response"]["safety_acknowledgement"],
            "true");
  // Where the bar stands, the model sees the test area.
  const Picture later = decode_png(fourth["contents"][6]["parts"][0]["functionResponse"]["parts"][0]["inlineData"]["data"].get<std::string>());
  ASSERT_EQ(later.width, 1280u);
  // 640, 60 in the 1280-pixel picture is 960, 90 on the screen, as the scale is two thirds.
  EXPECT_EQ(pixel(later, 640, 60), kAreaColour);

  // The windows come back, and only then is the run over.
  ASSERT_TRUE(wait_until([&] { return returned(*app, invoke("computer_running", "{}")) == json{{"ok", false}}; }));
  EXPECT_FALSE(find_window(x_.display(), "KAVRO controla el equipo").has_value());
  auto main_window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(main_window);
  EXPECT_TRUE(main_window->mapped);

  // A second run stopped while it asks: "stopped", and running until the windows are restored.
  fake_.peer().enqueue("computer", peers::ScriptedAnswer::json(200, peers::computer_reply({risky}).dump()));
  // Without this the "confirm" of the first run would satisfy the next wait at once. The listener
  // looks the array up on each event, so it can simply be replaced.
  returned(*app, "window.__computer = []; return {ok: true};");
  EXPECT_EQ(returned(*app, invoke("computer_start", "{goal: 'pulsa abajo'}")), (json{{"ok", 2}}));
  ASSERT_TRUE(returned(*app, events_once("events.some((e) => e.phase === 'confirm')"), 90s).contains("ok"));
  EXPECT_EQ(returned(*app, invoke("computer_stop", "{}")), (json{{"ok", nullptr}}));
  const json stopped = returned(*app, events_once("events.some((e) => e.phase === 'stopped')"), 90s);
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
  EXPECT_EQ(stopped["ok"].back()["text"],
            "Detenido por ti\n\nUso: 1 pasos · 1000 tokens de entrada y 120 de salida · ≈ 0.04 MXN (0.002 USD)");
  const auto lines = log_lines(log_);
  // Still the two clicks of the first run: the one that was awaiting confirmation when the run
  // stopped was not made.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("click "); }), 2);
  // The "stopped" event comes before the windows are back, so the bar is looked for only once the
  // run counts as over.
  ASSERT_TRUE(wait_until([&] { return returned(*app, invoke("computer_running", "{}")) == json{{"ok", false}}; }));
  EXPECT_FALSE(find_window(x_.display(), "KAVRO controla el equipo").has_value());
}

TEST_F(ComputerUseTest, SelfTestOpensTheEditorAndTypesItsLine) {
  auto app = start_app(json::array());
  ASSERT_TRUE(app);
  EXPECT_EQ(returned(*app, invoke("computer_selftest", "{}")), (json{{"ok", 1}}));
  // Waits for any of the three endings, so a failed self-test shows its own last event instead of
  // using up the two minutes.
  const json done = returned(*app, events_once("events.some((e) => ['done', 'error', 'control'].includes(e.phase))"), 120s);
  ASSERT_TRUE(done.contains("ok")) << done.dump();
  const json& last = done["ok"].back();
  EXPECT_EQ(last["phase"], "done") << last.dump();
  EXPECT_EQ(last["text"], "Prueba local completa: abrí el programa, escribí el texto y verifiqué cada paso en pantalla.");
  EXPECT_TRUE(wait_until([&] { return logged(log_, "launch Editor de texto"); })) << "launch Editor de texto";
  EXPECT_TRUE(wait_until([&] { return logged(log_, "editor new"); })) << "editor new";
  const std::string typed = "editor KAVRO controla este equipo: abrió el Editor de texto y escribió esta línea solo.";
  EXPECT_TRUE(wait_until([&] { return logged(log_, typed); })) << typed;
  // The self-test works without the model, so the fake has received no request.
  EXPECT_EQ(fake_.peer().count("computer"), 0u);
  save_screenshot(x_.display(), artifact_folder() / "computer-selftest.png");
}

}  // namespace
}  // namespace kavro::testing
