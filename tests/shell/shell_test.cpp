// The shell in-process under its own Xvfb: child web views with the browser-tab handlers, and
// application events reaching only the pages that listen.
#include "app_manifest/app_manifest.hpp"
#include "shell/gtk_display.hpp"
#include "app_manifest/permissions.hpp"
#include "host/host_client.hpp"
#include "app/app_handle.hpp"
#include "app/browser_tab_handlers.hpp"
#include "shell/native_dialogs.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace kavro::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Drives a real GtkShell with WebKit pages inside the test process. Pages and events advance as
// the main loop turns, so waits go through spin_until: it checks the condition, runs one loop step
// and sleeps two milliseconds, until the condition holds or the limit has passed. The fixture
// opens windows and runs scripts in their pages, while EventsToShell and ListedDialogs stand in
// for the program and the person and record what reached them. To show that something does not
// happen, a test spins for a short time on a condition that is never true, then checks that
// nothing changed.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// Stands in for the program behind the browser-tab handlers: each event is noted, then passed on
// to the shell as JSON text. It holds just a reference to the shell, which must outlive it.
struct EventsToShell final : app::AppHandle {
  explicit EventsToShell(Shell& s) : shell_(s) {}
  std::vector<std::tuple<std::string, std::string, json>> events;
  void emit_event(std::string_view window, std::string_view event, const json& payload) override {
    events.emplace_back(window, event, payload);
    shell_.emit_event(window, event, payload.dump());
  }
  void exit(int) override {}
  // Runs the work at once on the calling thread instead of queueing it for the main loop.
  void run_on_main(std::move_only_function<void()> work) override { work(); }
  Shell* shell() override { return &shell_; }
  Shell& shell_;
};

// Save dialogs answered from a list (an empty list cancels), with what each was shown.
struct ListedDialogs final : NativeDialogs {
  std::vector<std::string> answers;
  // Messages and confirmations are noted in the same list, set apart by ": " and " ? ", so the
  // sizes the tests wait for count them as well.
  std::vector<std::string> shown;  // title and proposed name of every save dialog
  std::vector<std::string> open_files(const std::string&, const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<std::string> save_file(const std::string& title, const std::vector<FileFilter>&,
                                       const std::string& proposed_name) override {
    // Noted before the answers are looked at, so a cancelled dialog leaves its trace too.
    shown.push_back(title + " | " + proposed_name);
    if (answers.empty()) return std::nullopt;
    std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
  void message(const std::string& title, const std::string& text) override { shown.push_back(title + ": " + text); }
  bool confirm(const std::string& title, const std::string& text) override {
    shown.push_back(title + " ? " + text);
    return agree;
  }
  // Refusing is the default, so a test that expects a file to be replaced must set this first.
  bool agree = false;
  std::optional<std::string> ask_secret(const SecretPrompt&) override { return std::nullopt; }
};

class ShellTest : public ::testing::Test {
 protected:
  // One X server and one GTK for the whole test program: GTK binds to its first display.
  static void SetUpTestSuite() { testing::GtkDisplay::start(); }
  static void TearDownTestSuite() { testing::GtkDisplay::stop(); }

  void SetUp() override {
    ASSERT_TRUE(testing::GtkDisplay::ready()) << "no X server for GTK";
    // The shell is given the addresses of the manifest and the grants, so both are filled before
    // it is built and must stay in place while it lives.
    manifest_ = *app_manifest::load_app_manifest();
    grants_ = *app_manifest::build_grant_table();
    shell_ = std::make_unique<GtkShell>(GtkShell::Options{&manifest_, &grants_, true, dialogs_});
  }
  // Ends the shell while GTK, the X server and the temporary folder are still there.
  void TearDown() override { shell_.reset(); }

  void open_window(const std::string& label) {
    WindowSpec spec;
    spec.label = label;
    spec.title = "KAVRO";
    spec.width = 800;
    spec.height = 600;
    spec.data_folder = home_.path() / "EBWebView-R8";
    ASSERT_TRUE(shell_->create_window(spec));
    // Asks until the bridge object is there, so that the tests can call it straight away. The
    // result is JSON text, hence the quotes within the expected string.
    ASSERT_TRUE(page(label, "return typeof window.__KAVRO_IPC__;", "\"object\""));
  }

  // Runs a page function and waits for its JSON text; true when it equals `expected`.
  std::string page_result(const std::string& window, const std::string& body) {
    std::optional<std::string> result;
    // A failure is marked with a leading "!", so its text can't pass for a result and shows up in
    // a failed comparison.
    shell_->run_page_function(window, body, [&](bool ok, const std::string& text) { result = ok ? text : "!" + text; });
    spin_until([&] { return result.has_value(); }, 10s);
    return result.value_or("<timeout>");
  }
  // Asks again until the answer fits or the limit has passed, which is how the tests wait for
  // events that arrive later. The body may therefore run more than once, so one that changes the
  // page has to return the expected value as soon as it succeeds.
  bool page(const std::string& window, const std::string& body, const std::string& expected) {
    return spin_until([&] { return page_result(window, body) == expected; }, 20s);
  }

  // Runs in the child page's own script world, so it sees what the page's scripts see. Unlike
  // page_result it gives the value's plain string form and not JSON: a string comes back without
  // quotes.
  std::string child_script(const std::string& view, const std::string& script) {
    std::optional<std::string> result;
    webkit_web_view_evaluate_javascript(
        shell_->child_web_view(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          auto* out = static_cast<std::optional<std::string>*>(data);
          // A null value means that the script failed, and the error is then the callback's to
          // free.
          if (value == nullptr) {
            *out = std::string("!") + (error ? error->message : "");
            if (error) g_error_free(error);
            return;
          }
          char* text = jsc_value_to_string(value);
          *out = text;
          // The text was allocated for the caller and has been copied into the result.
          g_free(text);
          g_object_unref(value);
        },
        &result);
    spin_until([&] { return result.has_value(); }, 10s);
    return result.value_or("<timeout>");
  }

  testing::TempDir home_;
  std::shared_ptr<ListedDialogs> dialogs_ = std::make_shared<ListedDialogs>();
  app_manifest::AppManifest manifest_;
  app_manifest::GrantTable grants_;
  // Declared last and so destroyed first, before the manifest and the grants it points to.
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(ShellTest, ProgramWindowsCompositeInSoftwareOnlyWithoutAGpu) {
  for (const bool gpu : {false, true}) {
    shell_ = std::make_unique<GtkShell>(GtkShell::Options{&manifest_, &grants_, gpu, dialogs_});
    open_window("main");
    auto* settings = webkit_web_view_get_settings(shell_->web_view("main"));
    // Compares two yes-or-no values: without a GPU the policy must be NEVER, and with one any
    // other policy will do.
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
              !gpu);
    shell_->close_window("main");
  }
}

TEST_F(ShellTest, ChildViewsFollowTheBrowserTabHandlers) {
  open_window("main");
  EventsToShell app(*shell_);
  std::vector<std::string> asked;
  // The last member is the address rule. It notes each address it is asked about and allows those
  // that begin with the https prefix, since rfind from position 0 can match only at the start.
  app::BrowserTabHandlers handlers{"t1", "main", &app, [&](std::string_view address) {
                                     asked.emplace_back(address);
                                     return address.rfind("https://allowed.test/", 0) == 0;
                                   }};
  const std::string label = "browser-r8-t1";
  ASSERT_TRUE(shell_->open_child_view("main", label, home_.path() / "browser-r8", app::child_view_handlers(handlers)));
  ASSERT_TRUE(shell_->place_child_view(label, {20, 30, 400, 300}));
  ASSERT_TRUE(shell_->set_child_view_visible(label, true));

  // Plain HTTP is blocked silently: no load, no event.
  ASSERT_TRUE(shell_->navigate_child_view(label, "http://allowed.test/"));
  ASSERT_TRUE(spin_until([&] { return !asked.empty(); }, 10s));
  EXPECT_EQ(asked.front(), "http://allowed.test/");
  // Lets the loop turn for 300 ms, so that an unwanted event would have time to arrive.
  spin_until([] { return false; }, 300ms);
  EXPECT_TRUE(app.events.empty());

  // An allowed page: its address, then its title cut to 240 scalar values, go to the window.
  std::string title;
  for (int i = 0; i < 300; ++i) title += "ñ";
  const std::string html = "<title>" + title + "</title><body><a id='out' target='_blank' href='https://allowed.test/b'>b</a>";
  // Loads the text from memory under the given address, so no server is needed and the page still
  // reports an address that the rule allows.
  webkit_web_view_load_html(shell_->child_web_view(label), html.c_str(), "https://allowed.test/page");
  // The address goes out as the page commits, beside the title's change.
  const auto payload_with = [&](const char* key) -> std::optional<json> {
    for (const auto& event : app.events) {
      if (std::get<2>(event).contains(key)) return std::get<2>(event);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(spin_until([&] { return payload_with("url") && payload_with("title"); }, 10s));
  // The whole payload is compared, so an extra field would fail.
  EXPECT_EQ(*payload_with("url"), (json{{"id", "t1"}, {"url", "https://allowed.test/page"}}));
  EXPECT_EQ(std::get<0>(app.events[0]), "main");
  EXPECT_EQ(std::get<1>(app.events[0]), "kavro-browser");
  // 240 characters of two bytes each make 480 bytes. A cut at 240 bytes would give 240, and no cut
  // at all 600.
  EXPECT_EQ((*payload_with("title"))["title"].get<std::string>().size(), 480u);

  // The page has no bridge, and a new window opens nothing.
  EXPECT_EQ(child_script(label, "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavro)"),
            "undefined");
  EXPECT_EQ(child_script(label, "String(window.open('https://allowed.test/c') === null)"), "true");
  // The link's target asks for a new window too, by another way than window.open. The trailing
  // 'clicked' just gives the script a plain value to return.
  child_script(label, "document.getElementById('out').click(); 'clicked'");
  spin_until([] { return false; }, 300ms);
  EXPECT_EQ(shell_->window_labels(), std::vector<std::string>{"main"});

  ASSERT_TRUE(shell_->close_child_view(label));
  EXPECT_FALSE(shell_->has_child_view(label));
}

TEST_F(ShellTest, WindowsCarryTheProductMarkAsTheirIcon) {
  open_window("main");
  // GTK's default icons belong to the whole program and serve the windows that set none of their
  // own.
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_NE(icons, nullptr);
  auto* icon = static_cast<GdkPixbuf*>(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 16);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 16);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  // Frees the list alone; the pictures in it still belong to GTK.
  g_list_free(icons);
}

TEST_F(ShellTest, AppEventsReachOnlyListeningPages) {
  open_window("main");
  open_window("chat-1");
  ASSERT_TRUE(page("main",
                   "window.got = []; window.stop = await window.__KAVRO_IPC__.listen('kavro-browser',"
                   " (e) => window.got.push(e.payload)); return true;",
                   "true"));
  // The numbers tell the events apart: 1 is for main, 2 for chat-1, 3 for every window because the
  // label is empty, and 4 has a name that main doesn't listen for. So main should hold 1 and 3.
  shell_->emit_event("main", "kavro-browser", R"({"n":1})");
  shell_->emit_event("chat-1", "kavro-browser", R"({"n":2})");
  shell_->emit_event("", "kavro-browser", R"({"n":3})");
  shell_->emit_event("", "kavro-computer", R"({"n":4})");
  EXPECT_TRUE(page("main", "return window.got;", R"([{"n":1},{"n":3}])"));
  // This page never made the list, so it must still be undefined although events 2 and 3 were
  // meant for its window.
  EXPECT_EQ(page_result("chat-1", "return window.got === undefined;"), "true");
  ASSERT_TRUE(page("main", "await window.stop(); return true;", "true"));
  // Sent after main has stopped listening, so its count has to stay at 2.
  shell_->emit_event("", "kavro-browser", R"({"n":5})");
  spin_until([] { return false; }, 300ms);
  EXPECT_EQ(page_result("main", "return window.got.length;"), "2");

  // An event for every window but one: the others get it; and for every window when none is left out.
  for (const char* label : {"main", "chat-1"}) {
    ASSERT_TRUE(page(label,
                     "window.stored = []; await window.__KAVRO_IPC__.listen('kavro-store', (e) => window.stored.push(e.payload));"
                     " return true;",
                     "true"));
  }
  // The label names the window left out: main misses 6, while the empty label of 7 leaves out
  // none. So chat-1 holds both, in the order sent, and main holds 7.
  shell_->emit_event_to_others("main", "kavro-store", R"({"n":6})");
  shell_->emit_event_to_others("", "kavro-store", R"({"n":7})");
  EXPECT_TRUE(page("chat-1", "return window.stored;", R"([{"n":6},{"n":7}])"));
  EXPECT_TRUE(page("main", "return window.stored;", R"([{"n":7}])"));
}

TEST_F(ShellTest, DroppedFilesReachThePageAsPaths) {
  open_window("main");
  ASSERT_TRUE(page("main",
                   "window.drops = []; window.stopDrops = window.__KAVRO_IPC__.onDragDrop((e) => window.drops.push(e));"
                   " return true;",
                   "true"));
  // A space and a letter outside ASCII must come through unchanged, as plain paths without
  // escapes.
  shell_->deliver_file_drop("main", {"/home/ana/informe final.pdf", "/tmp/ñ.png"}, 12, 34);
  // JSON text is compared, so the order of the keys counts as well.
  EXPECT_TRUE(page("main", "return window.drops;",
                   R"([{"paths":["/home/ana/informe final.pdf","/tmp/ñ.png"],"position":{"x":12,"y":34},"type":"drop"}])"));
  ASSERT_TRUE(page("main", "window.stopDrops(); return true;", "true"));
  shell_->deliver_file_drop("main", {"/tmp/a"}, 0, 0);
  shell_->deliver_file_drop("main", {std::string("/tmp/\xff")}, 0, 0);  // not UTF-8: not delivered
  spin_until([] { return false; }, 200ms);
  EXPECT_EQ(page_result("main", "return window.drops.length;"), "1");
}

// The page offers files as the interface does: an object address clicked as a download.
TEST_F(ShellTest, AFileThePageOffersIsSavedPrivatelyWhereThePersonChoosesAndNowhereWhenCancelled) {
  open_window("main");
  // Put before each script, so every run defines its own offer(). Without an href it wraps the
  // text in a Blob and clicks a link to that; with one it clicks the given address instead.
  const std::string offer = R"(
    const offer = (name, text, href) => {
      const link = document.createElement("a");
      link.href = href ?? URL.createObjectURL(new Blob([text], {type: "application/json"}));
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
    };
  )";
  const std::filesystem::path chosen = home_.path() / "mi-flujo.json";
  // Just one answer: had the refused page address reached a dialog, it would have used up this
  // path and left an entry of its own in shown.
  dialogs_->answers = {chosen.string()};
  // A page address offered as a download is refused before any dialog; the object address that
  // follows is asked for and saved.
  ASSERT_TRUE(page("main", offer + R"(offer("index.html", "", "/index.html"); offer("kavro-flow.json", '{"name":"Informe"}'); return true;)", "true"));
  // Waits for the content and not just for the file, which may exist before its bytes are written.
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(chosen) && testing::read_file(chosen) == R"({"name":"Informe"})"; }, 20s))
      << ::testing::PrintToString(dialogs_->shown);
  struct stat info {};
  ASSERT_EQ(stat(chosen.c_str(), &info), 0);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  // 0600 lets the owner alone read and write.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(dialogs_->shown, std::vector<std::string>{"KAVRO · Guardar archivo | kavro-flow.json"});

  // Cancelled: the dialog was shown, and nothing is written.
  ASSERT_TRUE(page("main", offer + R"(offer("kavro-blueprint.json", "{}"); return true;)", "true"));
  // The first save took the one answer, so the list is empty and this dialog counts as cancelled.
  ASSERT_TRUE(spin_until([&] { return dialogs_->shown.size() == 2; }, 20s));
  EXPECT_EQ(dialogs_->shown.back(), "KAVRO · Guardar archivo | kavro-blueprint.json");
  // Searches the whole temporary folder, as a file could also be left under its proposed name
  // beside the engine's data.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    EXPECT_NE(entry.path().filename(), "kavro-blueprint.json");
  }

  // The chosen file exists: kept when the person does not agree to replace it, replaced when they do.
  dialogs_->answers = {chosen.string(), chosen.string()};
  ASSERT_TRUE(page("main", offer + R"(offer("kavro-flow.json", '{"name":"Otro"}'); return true;)", "true"));
  // Two more entries, from 2 to 4: the save dialog, then the question whether to replace the file.
  ASSERT_TRUE(spin_until([&] { return dialogs_->shown.size() == 4; }, 20s));
  EXPECT_EQ(dialogs_->shown.back(), "KAVRO · Guardar archivo ? «mi-flujo.json» ya existe. ¿Quieres reemplazarlo?");
  EXPECT_EQ(testing::read_file(chosen), R"({"name":"Informe"})");
  // From here the question is answered with yes, and the next save takes the second copy of the
  // path from answers.
  dialogs_->agree = true;
  ASSERT_TRUE(page("main", offer + R"(offer("kavro-flow.json", '{"name":"Otro"}'); return true;)", "true"));
  EXPECT_TRUE(spin_until([&] { return testing::read_file(chosen) == R"({"name":"Otro"})"; }, 20s));
}

}  // namespace
}  // namespace kavro::shell
