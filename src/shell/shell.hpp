#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: program windows that load the embedded
// interface from the app scheme, the bridge from their pages to the command handler (checked
// against the window's permissions first), per-call channels and application events back to
// the pages, window start scripts, and child web views for the browser panel: the GTK form of
// the window seam (shell/seam/shell.hpp) that the program's run step registers.
//
// Every member function runs on the main thread (the GTK main loop's thread).
#include "app_manifest/app_manifest.hpp"
#include "app_manifest/permissions.hpp"
#include "shell/microphone_request.hpp"
#include "shell/seam/shell.hpp"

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

class GtkShell final : public Shell {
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
  explicit GtkShell(Options options);
  ~GtkShell() override;

  void set_call_handler(CallHandler handler);
  // Ends every window, child view and web context; the shell stays usable for nothing but its
  // destruction. Called once the main loop has ended.
  void release_web_content();
  // Called when the last program window has closed.
  void set_last_window_closed(std::function<void()> callback);
  // Who answers a program page's request for the microphone; without one it is refused.
  void set_microphone_handler(MicrophoneHandler handler);

  std::expected<void, std::string> create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::optional<std::string> pinned_chat(std::string_view label) const override;
  void minimize_window(std::string_view label) override;
  void set_window_hidden(std::string_view label, bool hidden) override;
  void close_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  WebKitWebView* web_view(std::string_view label) const;
  std::optional<double> scale_factor(std::string_view label) const override;
  std::optional<std::pair<int, int>> logical_inner_size(std::string_view label) const override;

  // Sends channel messages to the page of `window` in one script, numbered in delivery order.
  void deliver_channel_messages(std::string_view window, const std::string& channel,
                                const std::vector<std::string>& json_texts);
  void emit_event(std::string_view window, std::string_view event, const std::string& json_text) override;

  // Reports files dropped on `window` to its page as {type: "drop", paths, position: {x, y}}.
  void deliver_file_drop(std::string_view window, const std::vector<std::string>& paths, int x, int y);

  std::expected<void, std::string> open_child_view(std::string_view window, const std::string& view_label,
                                                   const std::filesystem::path& data_folder,
                                                   ChildViewHandlers handlers) override;
  std::expected<void, std::string> place_child_view(const std::string& view_label, ChildArea area) override;
  std::expected<void, std::string> set_child_view_visible(const std::string& view_label, bool visible) override;
  std::expected<void, std::string> navigate_child_view(const std::string& view_label,
                                                       const std::string& address) override;
  std::expected<void, std::string> child_view_action(const std::string& view_label, std::string_view action) override;
  std::expected<void, std::string> close_child_view(const std::string& view_label) override;
  bool has_child_view(const std::string& view_label) const override;
  WebKitWebView* child_web_view(const std::string& view_label) const;

  // Runs `body` as an async function in the top frame of the page of the window or child view
  // labelled `window` (for the end-to-end build's driver); `done` gets the JSON text of the
  // result or the error text.
  void run_page_function(std::string_view window, const std::string& body,
                         std::function<void(bool ok, const std::string& text)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::shell
