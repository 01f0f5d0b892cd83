#pragma once
// What the files behind `Shell` share: the state of its program windows and child web views, and
// the few calls every web view of the shell makes. The jobs live in their own files: the bridge
// from the pages and the messages back to them (page_bridge.cpp), the program windows
// (program_windows.cpp) and the web context they share (program_context.cpp), the child web views
// of the browser panel (child_views.cpp); shell.cpp holds the state's lifetime.
//
// Main thread only, as every member of Shell.
#include "dialog_texts/dictionaries.hpp"
#include "shell/microphone_request.hpp"
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::shell {

using dialog_texts::DialogLanguage;

// Whether `uri` is the app origin or an address below it.
bool is_app_address(std::string_view uri);

// Runs `script` in the page of `view`, with no answer awaited.
void run_script(WebKitWebView* view, const std::string& script);

// The settings every view of the shell gets: no developer tools, no windows opened by scripts, no
// file access, no console on the standard output.
void harden_settings(WebKitWebView* view);

// The "create" handler of every view: no page opens a new view.
GtkWidget* on_create_refused(WebKitWebView*, WebKitNavigationAction*, gpointer);

// The address a navigation decision is about; null when its request has none.
const char* navigation_address(WebKitPolicyDecision* decision);

struct Window {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  std::string pinned_chat;
  GtkWidget* gtk_window = nullptr;
  GtkWidget* overlay = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::map<std::string, std::uint64_t> channel_sequence;  // next number per channel
  std::multiset<std::string> listened;                     // events with a page listener
  std::set<std::pair<std::string, std::int64_t>> listeners;
  DialogLanguage language = DialogLanguage::Spanish;  // the interface's, as the page last told it
  bool hidden = false;  // taken off the screen by set_window_hidden, at (hidden_x, hidden_y)
  int hidden_x = 0;
  int hidden_y = 0;
};

struct ChildView {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  std::string window;
  WebKitWebView* view = nullptr;
  ChildViewHandlers handlers;
  ChildArea area;  // where the window's overlay places it
};

struct GtkShell::Impl {
  Options options;
  CallHandler handler;
  MicrophoneHandler microphone;
  std::function<void()> last_closed;
  WebKitWebContext* context = nullptr;  // every program window's
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<ChildView>, std::less<>> children;
  std::map<std::string, WebKitWebContext*> child_contexts;  // by data folder

  ~Impl();

  void release_web_content();
  Window* window(std::string_view label);
  std::function<DialogLanguage()> language_of(std::string label);

  // --- the program windows' web context (program_context.cpp) ---
  void ensure_context(const std::filesystem::path& data_folder);

  // --- the bridge (page_bridge.cpp) ---
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  void handle_bridge(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);

  // --- program windows (program_windows.cpp) ---
  void deliver_drop(Window& window, const std::vector<std::string>& paths, int x, int y);
  // Tells the page of `window` of a drag of files: {type: "over", position}, {type: "leave"} or a
  // drop; an event that is not UTF-8 throughout (a path) never reaches the page.
  void deliver_drag(Window& window, const nlohmann::json& event);
  // Tells the page of the window labelled `label`, if it is still open, what a paste with no text
  // brought: {type: "files", paths}, {type: "image", mime, data} or {type: "too-large"}.
  void deliver_paste(std::string_view label, const nlohmann::json& event);
  // Calls the page bridge's `function` ("dragDrop", "pasted") of `view` with `event`; an event that
  // is not UTF-8 throughout never reaches the page.
  void deliver_report(WebKitWebView* view, std::string_view function, const nlohmann::json& event);
  std::expected<void, std::string> create_window(const WindowSpec& spec);

  // --- child web views (child_views.cpp) ---
  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data);
  WebKitWebContext* child_context(const std::filesystem::path& folder);
  ChildView* child(const std::string& label);
};

}  // namespace kavro::shell
