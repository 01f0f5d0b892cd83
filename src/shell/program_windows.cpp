// The program windows: each a GTK window with a web view that loads the embedded interface, its
// bridge and start scripts, placed and sized as its spec asks; what its page may load, open and
// ask for; files dragged over and dropped on it; and the calls that show, hide, focus and close it.
#include "shell/shell_impl.hpp"

#include "common/base64.hpp"

#include "shell/engine_menu.hpp"
#include "shell/clipboard_paste.hpp"
#include "shell/file_drag.hpp"
#include "shell/download_save.hpp"
#include "shell/ipc_runtime.hpp"
#include "shell/page_language.hpp"
#include "shell/tooltip_after_press.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kavro::shell {
namespace {

// What a program window may show: its own origin, and the empty documents of its frames.
bool program_window_may_load(std::string_view uri) {
  return is_app_address(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// Turns a spec's page into a full address with exactly one slash added when it lacks one:
// "chat.html" becomes the origin plus "/chat.html", and an empty page becomes the origin plus "/".
std::string page_address(std::string_view page) {
  std::string path(page);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return std::string(kAppOrigin) + path;
}

// A window's ground until its page draws: the colour of the start-up layer that the page's first
// frame shows, so that a window never flashes the toolkit's white as it opens. The view paints it
// where the page has not painted yet; the window itself, before the view draws at all.
constexpr const char* kStartGroundCss = "window { background-color: #070b14; }";
// The same colour as in the CSS above, as fractions of 255; change both together, or the ground
// shifts as the view starts to draw.
constexpr GdkRGBA kStartGround{0x07 / 255.0, 0x0b / 255.0, 0x14 / 255.0, 1.0};

void paint_start_ground(GtkWidget* window, WebKitWebView* view) {
  webkit_web_view_set_background_color(view, &kStartGround);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStartGroundCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider.
  g_object_unref(provider);
}

// The usable part of the primary monitor, or of the first one when none is marked primary. With no
// display or monitor it stays all zeros, so callers test the width before relying on it.
GdkRectangle work_area() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The window's frame is asked to be dark through its own X11 hint. The application-wide dark
// preference is left alone: web views read it as the page's colour scheme, and the page follows
// the desktop's scheme when the person chooses "system".
void on_realize_dark(GtkWidget* widget, gpointer) {
  // The hint belongs to an X11 window, which exists only once the widget is realized; on other
  // display systems nothing happens.
  GdkWindow* surface = gtk_widget_get_window(widget);
  char variant[] = "dark";  // the call takes a writable string and only reads it
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) gdk_x11_window_set_theme_variant(surface, variant);
}

void on_page_language(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(window->view);
  // Only the app's own page may set the language. A message that is not a text also leaves the
  // last known language in place.
  if (uri == nullptr || !is_app_address(uri)) return;
  if (auto language = page_language(webkit_javascript_result_get_js_value(result))) window->language = *language;
}

// Decides what the page may open. TRUE tells the engine that the decision was made here; FALSE,
// for the remaining kind (responses), leaves it to the engine's default handling.
gboolean on_window_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const char* uri = navigation_address(decision);
    if (uri != nullptr && program_window_may_load(uri)) {
      webkit_policy_decision_use(decision);
    } else if (uri != nullptr && is_app_object_address(uri)) {
      // A file the page offers (its own object address): saved, never shown in the window.
      webkit_policy_decision_download(decision);
    } else {
      // A navigation without an address ends here too, so it is refused rather than let through.
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  answer_permission_request(request, uri != nullptr && is_app_address(uri), window->label, window->impl->microphone);
  return TRUE;
}

// Resets the page's state when a load starts, not when it ends: subscriptions made by the new
// page's scripts during loading would otherwise be wiped. After the reset a channel's messages are
// numbered from 0 again.
void on_window_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* window = static_cast<Window*>(data);
  // A new document: its channels and listeners start afresh.
  window->channel_sequence.clear();
  window->listened.clear();
  window->listeners.clear();
}

// Tears down the bookkeeping of a window while GTK destroys it. The order matters: child views
// first, then this window's signal handlers, then the map entry, which frees the Window that those
// handlers point to.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  GtkShell::Impl* impl = window->impl;
  // A copy, because the label is still needed as the key when the Window that holds it is erased.
  const std::string label = window->label;
  for (auto it = impl->children.begin(); it != impl->children.end();) {
    if (it->second->window == label) {
      // The handlers go before the child record is erased, so a late signal cannot reach freed
      // memory.
      g_signal_handlers_disconnect_by_data(it->second->view, it->second.get());
      // erase returns the next valid iterator; advancing the erased one would be undefined.
      it = impl->children.erase(it);
    } else {
      ++it;
    }
  }
  g_signal_handlers_disconnect_by_data(window->overlay, window);
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  // Gives back the reference taken when create_window made the content manager.
  g_object_unref(window->content);
  impl->windows.erase(label);
  // Runs after the erase, so that the callback already sees no windows. `window` is dangling from
  // the erase on.
  if (impl->windows.empty() && impl->last_closed) impl->last_closed();
}

}  // namespace

// Builds the report for a finished drop, for example type "drop", paths ["/tmp/a.txt"] and
// position x 10, y 20. deliver_file_drop and real drags both come through here.
void GtkShell::Impl::deliver_drop(Window& window, const std::vector<std::string>& paths, int x, int y) {
  deliver_drag(window, nlohmann::json{{"type", "drop"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
}

void GtkShell::Impl::deliver_drag(Window& window, const nlohmann::json& event) {
  deliver_report(window.view, "dragDrop", event);
}

void GtkShell::Impl::deliver_paste(std::string_view label, const nlohmann::json& event) {
  // A label whose window has gone gives null, and the paste is dropped silently.
  if (Window* target = window(label)) deliver_report(target->view, "pasted", event);
}

// Calls one function of the page's runtime with the event as its argument. `function` goes into
// the script unquoted, so it must be a fixed identifier; the event is safe to place there as JSON.
// The script does nothing when the page has no runtime.
void GtkShell::Impl::deliver_report(WebKitWebView* view, std::string_view function, const nlohmann::json& event) {
  std::string text;
  try {
    text = event.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a path that is not UTF-8 cannot reach the page
  }
  run_script(view, fmt::format("window.__KAVRO_IPC__&&window.__KAVRO_IPC__.{}({})", function, text));
}

// Builds a window in full before loading its page. The label and display checks come first, so a
// refused call changes nothing, not even the shared context.
std::expected<void, std::string> GtkShell::Impl::create_window(const WindowSpec& spec) {
  if (windows.contains(spec.label)) return std::unexpected(fmt::format("a window labelled {} exists", spec.label));
  if (gdk_display_get_default() == nullptr) return std::unexpected(std::string("no display"));
  ensure_context(spec.data_folder);

  auto window = std::make_unique<Window>();
  window->impl = this;
  window->label = spec.label;
  window->pinned_chat = spec.pinned_chat;
  window->content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "kavro", nullptr);
  // Handlers keep the Window's raw address. It stays valid when the unique_ptr moves into the map,
  // since only the pointer moves, and on_window_destroyed disconnects them before the Window is
  // freed.
  g_signal_connect(window->content, "script-message-with-reply-received::kavro",
                   G_CALLBACK(&Impl::on_bridge_message), window.get());
  // Scripts run in the order they are added, before the page's own, and only in the top frame, so
  // embedded frames do not get the runtime.
  auto add_script = [&](std::string_view source) {
    const std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
  };
  add_script(ipc_runtime_script());
  webkit_user_content_manager_register_script_message_handler(window->content, kPageLanguageHandler);
  g_signal_connect(window->content, (std::string("script-message-received::") + kPageLanguageHandler).c_str(),
                   G_CALLBACK(&on_page_language), window.get());
  add_script(page_language_script());
  // Added after the bridge runtime, so a start script may already use it.
  for (const auto& script : spec.start_scripts) add_script(script);

  // The context and content manager can be given only at construction, so both must be ready by
  // now.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              window->content, nullptr));
  harden_settings(window->view);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_media_stream(settings, TRUE);  // dictation; every request is answered below
  if (options.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Without a render node, compositing on the GPU is switched off for this view.
  if (!options.gpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(&on_window_policy), window.get());
  g_signal_connect(window->view, "create", G_CALLBACK(&on_create_refused), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(&on_window_load), window.get());
  g_signal_connect(window->view, "permission-request", G_CALLBACK(&on_permission_request), window.get());
  limit_engine_menu(window->view, EngineMenuScope::ProgramWindow, language_of(spec.label));
  hold_tooltips_after_press(GTK_WIDGET(window->view));
  // One flag turns on both dragged and pasted files.
  if (spec.file_drop) {
    Window* dragged = window.get();
    take_file_drags(GTK_WIDGET(window->view),
                    {.over = [dragged](int x, int y) {
                       dragged->impl->deliver_drag(*dragged, {{"type", "over"}, {"position", {{"x", x}, {"y", y}}}});
                     },
                     .left = [dragged] { dragged->impl->deliver_drag(*dragged, {{"type", "leave"}}); },
                     .dropped = [dragged](const std::vector<std::string>& paths, int x, int y) {
                       dragged->impl->deliver_drop(*dragged, paths, x, y);
                     }});
    // By the window's label: the clipboard answers after the key, when the window may be gone.
    take_clipboard_pastes(
        GTK_WIDGET(window->view),
        {.files = [this, label = spec.label](const std::vector<std::string>& paths) {
           deliver_paste(label, {{"type", "files"}, {"paths", paths}});
         },
         .image = [this, label = spec.label](std::string_view mime, std::string_view bytes) {
           deliver_paste(label, {{"type", "image"}, {"mime", mime}, {"data", common::base64_encode(bytes)}});
         },
         .too_large = [this, label = spec.label] { deliver_paste(label, {{"type", "too-large"}}); }});
  }

  window->gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  paint_start_ground(window->gtk_window, window->view);
  if (spec.dark_theme) g_signal_connect(window->gtk_window, "realize", G_CALLBACK(&on_realize_dark), nullptr);
  GtkWindow* gtk_win = GTK_WINDOW(window->gtk_window);
  gtk_window_set_title(gtk_win, spec.title.c_str());
  gtk_window_set_resizable(gtk_win, spec.resizable);
  gtk_window_set_decorated(gtk_win, spec.decorations);
  if (!spec.focus) gtk_window_set_focus_on_map(gtk_win, FALSE);
  if (spec.keep_above) gtk_window_set_keep_above(gtk_win, TRUE);
  int width = spec.width;
  int height = spec.height;
  // Shared by the size limit and the placement below; all zeros when no monitor is known.
  const GdkRectangle area = work_area();
  if (spec.overflow_margin && area.width > 0 && area.height > 0) {
    // Keeps the window within the work area less the margin: a width of 1400 on an area 1366 wide
    // with a margin of 40 becomes 1326. The floor of 1 covers a margin larger than the area.
    width = std::max(1, std::min(width, area.width - spec.overflow_margin->first));
    height = std::max(1, std::min(height, area.height - spec.overflow_margin->second));
  }
  gtk_window_set_default_size(gtk_win, width, height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(gtk_win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.top_offset) {
    // Centres the final width: in an area from 0 to 1920, a window 800 wide starts at 960 - 400 =
    // 560. Without a known area x is 400, and y is the offset alone because area.y is 0.
    const int x = area.width > 0 ? area.x + area.width / 2 - width / 2 : 400;
    gtk_window_move(gtk_win, x, area.y + *spec.top_offset);
  }
  window->overlay = gtk_overlay_new();
  // The overlay asks this handler where to place the views laid over the main one.
  g_signal_connect(window->overlay, "get-child-position", G_CALLBACK(&Impl::on_child_position), window.get());
  gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(window->view));
  gtk_container_add(GTK_CONTAINER(window->gtk_window), window->overlay);
  g_signal_connect(window->gtk_window, "destroy", G_CALLBACK(&on_window_destroyed), window.get());

  // `window` is empty after the move into the map, so the rest works through this pointer.
  Window* raw = window.get();
  windows.emplace(spec.label, std::move(window));
  // Loading starts once the window is in the map, so calls from the page can find it by label. A
  // window that is not to be visible still loads its page.
  webkit_web_view_load_uri(raw->view, page_address(spec.page).c_str());
  gtk_widget_show(GTK_WIDGET(raw->view));
  gtk_widget_show(raw->overlay);
  if (spec.visible) {
    gtk_widget_show(raw->gtk_window);
    if (spec.focus) gtk_window_present(gtk_win);
  }
  return {};
}

std::expected<void, std::string> GtkShell::create_window(const WindowSpec& spec) { return impl_->create_window(spec); }

bool GtkShell::has_window(std::string_view label) const { return impl_->window(label) != nullptr; }

std::expected<void, std::string> GtkShell::focus_window(std::string_view label) {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  // Show, then restore, then raise: this brings the window forward whether it was hidden,
  // minimized or merely behind others.
  gtk_widget_show(window->gtk_window);
  gtk_window_deiconify(GTK_WINDOW(window->gtk_window));
  gtk_window_present(GTK_WINDOW(window->gtk_window));
  return {};
}

void GtkShell::minimize_window(std::string_view label) {
  if (Window* window = impl_->window(label)) gtk_window_iconify(GTK_WINDOW(window->gtk_window));
}

// Hides a window and later brings it back to the same place. Repeated calls are harmless: hiding
// an invisible window keeps the position saved before, and showing acts only on a window hidden
// through this method, not on one created invisible.
void GtkShell::set_window_hidden(std::string_view label, bool hidden) {
  Window* window = impl_->window(label);
  if (window == nullptr) return;
  GtkWindow* gtk_win = GTK_WINDOW(window->gtk_window);
  if (hidden) {
    if (!gtk_widget_get_visible(window->gtk_window)) return;
    // Read while the window is still on screen, since the window manager may place it anew when it
    // is shown again.
    gtk_window_get_position(gtk_win, &window->hidden_x, &window->hidden_y);
    window->hidden = true;
    gtk_widget_hide(window->gtk_window);
  } else {
    if (!window->hidden) return;
    window->hidden = false;
    // Moved before it is shown, so that it does not appear elsewhere first.
    gtk_window_move(gtk_win, window->hidden_x, window->hidden_y);
    gtk_widget_show(window->gtk_window);
  }
  // Waits until the display server has handled the requests, so the change has reached it when the
  // call returns.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

std::optional<std::string> GtkShell::pinned_chat(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  return window->pinned_chat;
}

void GtkShell::close_window(std::string_view label) {
  // Destroying the widget runs on_window_destroyed, which removes the map entry, so `window` must
  // not be used afterwards.
  if (Window* window = impl_->window(label)) gtk_widget_destroy(window->gtk_window);
}

// The labels are copied, so a caller may close windows while going through the list.
std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : impl_->windows) labels.push_back(label);
  return labels;
}

// The view still belongs to its window: the pointer is good only until that window closes, and is
// null for an unknown label.
WebKitWebView* GtkShell::web_view(std::string_view label) const {
  Window* window = impl_->window(label);
  return window != nullptr ? window->view : nullptr;
}

std::optional<double> GtkShell::scale_factor(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  // GTK 3 reports whole scale factors only, so a fractional desktop scale does not show here.
  return static_cast<double>(gtk_widget_get_scale_factor(window->gtk_window));
}

std::optional<std::pair<int, int>> GtkShell::logical_inner_size(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  GtkAllocation allocation;
  // The overlay fills the window's content, so its allocation is the inner size without the frame,
  // in logical pixels: at scale 2, 800 here covers 1600 device pixels.
  gtk_widget_get_allocation(window->overlay, &allocation);
  return std::make_pair(allocation.width, allocation.height);
}

void GtkShell::deliver_file_drop(std::string_view window_label, const std::vector<std::string>& paths, int x, int y) {
  if (Window* window = impl_->window(window_label)) impl_->deliver_drop(*window, paths, x, y);
}

}  // namespace kavro::shell
