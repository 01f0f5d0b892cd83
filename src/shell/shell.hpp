#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: program windows that load the embedded
// interface from the app scheme, the bridge from their pages to the command handler (checked
// against the window's permissions first), per-call channels and application events back to
// the pages, window start scripts, and child web views for the browser panel.
//
// Every member function runs on the main thread (the GTK main loop's thread).
#include "app_manifest/app_manifest.hpp"
#include "app_manifest/permissions.hpp"
#include "shell/microphone_request.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace kavro::shell {

class NativeDialogs;

inline constexpr std::string_view kAppScheme = "kavro";
inline constexpr std::string_view kAppOrigin = "kavro://localhost";

struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;         // false: shown without taking the focus
  bool keep_above = false;   // kept above the other windows
  bool file_drop = true;  // dropped files go to the page as paths
  bool dark_theme = false;
  // Keeps the window inside the monitor's work area less this margin (width, height).
  std::optional<std::pair<int, int>> overflow_margin;
  // Centred horizontally this many pixels from the top (the computer-use bar), else placed by
  // the system.
  std::optional<int> top_offset;
  // Scripts run at document start in the top frame, after the bridge (page globals).
  std::vector<std::string> start_scripts;
  // The web-view data folder shared by every program window (the first window sets it).
  std::filesystem::path data_folder;
  // The conversation a chat window is pinned to; empty for the other windows.
  std::string pinned_chat;
};

// One call from a page, after the permission check.
struct BridgeCall {
  std::string command;
  std::shared_ptr<const nlohmann::json> args;  // null when the page sent raw bytes
  std::string window;
  // Answers the page once: `ok` with JSON text, or an error text.
  std::function<void(bool ok, const std::string& text)> reply;
};

// The handler of every permitted call that the shell does not serve itself. Returns false when
// no command has that name; the shell then answers "Command {} not found".
using CallHandler = std::function<bool(BridgeCall call)>;

struct ChildViewHandlers {
  // Every navigation of the page or one of its frames, and every redirect: false blocks it.
  std::function<bool(const std::string& address)> navigation;  // false blocks the load
  // The page's address (its top frame's) becomes `address`: a load starts, is redirected or
  // moves within the document.
  std::function<void(const std::string& address)> started;
  std::function<void(const std::string& title)> title;
};

struct ChildArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Shell {
 public:
  struct Options {
    const app_manifest::AppManifest* manifest = nullptr;
    const app_manifest::GrantTable* grants = nullptr;
    // Whether the machine has a GPU render node (`choose_painting_mode`). Without one, program
    // windows composite their pages in software, with no GL: a software GL rasteriser costs more
    // CPU than the page itself while an answer streams. Browser-panel views keep the default.
    bool gpu = true;
    // Where a file a program window's page offers is saved; without them such downloads are
    // refused like every other.
    std::shared_ptr<NativeDialogs> dialogs;
    // WebKit's simulated capture devices in place of the machine's (the end-to-end build).
    bool mock_capture_devices = false;
    // The end-to-end build's route for child web views: every request through the HTTP proxy
    // `proxy` (a loopback address), and the certificate in the PEM file `certificate` accepted
    // for each of `hosts`. Never set in the product.
    struct ChildRoute {
      std::string proxy;
      std::filesystem::path certificate;
      std::vector<std::string> hosts;
    };
    std::optional<ChildRoute> child_route{};
  };

  // GTK must be initialised.
  //
  // The members are virtual so that code holding a Shell only calls through its table: the
  // command bodies, linked into the window-less command host as well, then name none of these
  // functions, and the host's link leaves out the WebKitGTK code that defines them.
  explicit Shell(Options options);
  virtual ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  virtual void set_call_handler(CallHandler handler);
  // Ends every window, child view and web context; the shell stays usable for nothing but its
  // destruction. Called once the main loop has ended.
  virtual void release_web_content();
  // Called when the last program window has closed.
  virtual void set_last_window_closed(std::function<void()> callback);
  // Who answers a program page's request for the microphone; without one it is refused.
  virtual void set_microphone_handler(MicrophoneHandler handler);

  virtual std::expected<void, std::string> create_window(const WindowSpec& spec);
  virtual bool has_window(std::string_view label) const;
  // Un-minimises the window and gives it the focus.
  virtual std::expected<void, std::string> focus_window(std::string_view label);
  // The conversation the window is pinned to (WindowSpec::pinned_chat); none without the window.
  virtual std::optional<std::string> pinned_chat(std::string_view label) const;
  // Minimises the window; nothing when there is none.
  virtual void minimize_window(std::string_view label);
  // Takes the window off the screen (true) or puts it back where it was (false), and returns once
  // the display has done it; nothing when there is none.
  virtual void set_window_hidden(std::string_view label, bool hidden);
  virtual void close_window(std::string_view label);
  virtual std::vector<std::string> window_labels() const;
  virtual WebKitWebView* web_view(std::string_view label) const;
  // The window's scale factor and logical inner size; none when the window does not exist.
  virtual std::optional<double> scale_factor(std::string_view label) const;
  virtual std::optional<std::pair<int, int>> logical_inner_size(std::string_view label) const;

  // Sends channel messages to the page of `window` in one script, numbered in delivery order.
  virtual void deliver_channel_messages(std::string_view window, const std::string& channel,
                                        const std::vector<std::string>& json_texts);
  // Sends an application event to `window` (every window when empty), if its page listens.
  virtual void emit_event(std::string_view window, std::string_view event, const std::string& json_text);
  // Sends an application event to every window but `except` (to every window when empty), where
  // its page listens.
  void emit_event_to_others(std::string_view except, std::string_view event, const std::string& json_text);

  // Reports files dropped on `window` to its page as {type: "drop", paths, position: {x, y}}.
  virtual void deliver_file_drop(std::string_view window, const std::vector<std::string>& paths, int x, int y);

  // Child web views over a program window (browser-panel tabs): their own web context and data
  // folder, no bridge, every download and new window refused.
  virtual std::expected<void, std::string> open_child_view(std::string_view window, const std::string& view_label,
                                                           const std::filesystem::path& data_folder,
                                                           ChildViewHandlers handlers);
  virtual std::expected<void, std::string> place_child_view(const std::string& view_label, ChildArea area);
  virtual std::expected<void, std::string> set_child_view_visible(const std::string& view_label, bool visible);
  virtual std::expected<void, std::string> navigate_child_view(const std::string& view_label, const std::string& address);
  virtual std::expected<void, std::string> child_view_action(const std::string& view_label, std::string_view action);
  virtual std::expected<void, std::string> close_child_view(const std::string& view_label);
  virtual bool has_child_view(const std::string& view_label) const;
  virtual WebKitWebView* child_web_view(const std::string& view_label) const;

  // Runs `body` as an async function in the top frame of the page of the window or child view
  // labelled `window` (for the end-to-end build's driver); `done` gets the JSON text of the
  // result or the error text.
  virtual void run_page_function(std::string_view window, const std::string& body,
                                 std::function<void(bool ok, const std::string& text)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::shell
