// The end-to-end build of KAVRO (build/kavro-e2e): the real program with the test seams of
// KAVRO_TEST_SEAMS, and a driver on standard input and output that runs scripts in a window's
// page, so tests call commands from the page through the real bridge.
//
// Driver protocol, one JSON object per line:
//   out {"ready": true}                      once the main window's page has loaded
//   in  {"id": X, "js": BODY, "window": W}   runs BODY as an async function in W ("main")
//   out {"id": X, "ok": VALUE} | {"id": X, "error": TEXT}
//   in  {"id": X, "close": W}                closes window W
#include "app/runtime/main_thread_queue.hpp"
#include "app/window/run.hpp"
#include "shell/shell.hpp"
#include "test_seams/faster_wait_clock.hpp"
#include "test_seams/panel_tunnel.hpp"
#include "test_seams/test_seams.hpp"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

void write_line(const json& value) {
  const std::string text = value.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void handle(kavro::shell::GtkShell& shell, const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return;
  const json id = request.value("id", json());
  const std::string window = request.value("window", std::string("main"));
  if (request.contains("close")) {
    shell.close_window(request["close"].get<std::string>());
    write_line(json{{"id", id}, {"ok", nullptr}});
    return;
  }
  shell.run_page_function(window, request.value("js", std::string()), [id](bool ok, const std::string& text) {
    if (ok) {
      write_line(json{{"id", id}, {"ok", json::parse(text, nullptr, false)}});
    } else {
      write_line(json{{"id", id}, {"error", text}});
    }
  });
}

void start_driver(kavro::shell::GtkShell& shell, kavro::app::MainThreadQueue& queue) {
  WebKitWebView* view = shell.web_view("main");
  if (view != nullptr) {
    auto announce = +[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
      if (event == WEBKIT_LOAD_FINISHED && webkit_web_view_get_uri(web_view) != nullptr) write_line(json{{"ready", true}});
    };
    g_signal_connect(view, "load-changed", G_CALLBACK(announce), nullptr);
  }
  std::thread([&shell, &queue] {
    std::string line;
    while (std::getline(std::cin, line)) queue.post([&shell, line] { handle(shell, line); });
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto seams = kavro::test_seams::test_seams_from_environment();
  if (!seams) return 101;
  kavro::app::RunHooks hooks;
  hooks.install_bodies = [&seams](kavro::app::CommandBodies& bodies) {
    return kavro::test_seams::install_scripted_bodies(*seams, bodies);
  };
  hooks.dialogs = std::make_shared<kavro::test_seams::ScriptedDialogs>(*seams);
  hooks.install_states = [&seams](kavro::app::ManagedStates& states) {
    return kavro::test_seams::install_state_seams(*seams, states);
  };
  hooks.mock_capture_devices = true;
  if (seams->wait_speed) hooks.wait_clock = std::make_shared<kavro::test_seams::FasterWaitClock>(*seams->wait_speed);
  if (seams->panel_certificate && !seams->hosts.empty()) {
    auto proxy = kavro::test_seams::start_panel_tunnel(seams->hosts);
    if (!proxy) return 101;
    kavro::shell::GtkShell::Options::ChildRoute route{*proxy, *seams->panel_certificate, {}};
    for (const auto& [host, target] : seams->hosts) route.hosts.push_back(host);
    hooks.child_route = std::move(route);
  }
  hooks.on_started = start_driver;
  kavro::app::run(argc, argv, hooks);
}
