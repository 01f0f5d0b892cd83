#include "shell/shell.hpp"

#include "records/json_text_reader.hpp"
#include "shell/download_save.hpp"
#include "shell/engine_menu.hpp"
#include "shell/page_language.hpp"
#include "shell/tooltip_after_press.hpp"
#include "shell/window_icon.hpp"

#include "app_manifest/asset_lookup.hpp"
#include "shell/ipc_runtime.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <expected>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

namespace kavro::shell {
namespace {

bool is_app_address(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri == kAppOrigin || uri.substr(0, prefix.size()) == prefix;
}

// What a program window may show: its own origin, and the empty documents of its frames.
bool program_window_may_load(std::string_view uri) {
  return is_app_address(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

std::string page_address(std::string_view page) {
  std::string path(page);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return std::string(kAppOrigin) + path;
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void harden_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

// A window's ground until its page draws: the colour of the start-up layer that the page's first
// frame shows, so that a window never flashes the toolkit's white as it opens. The view paints it
// where the page has not painted yet; the window itself, before the view draws at all.
constexpr const char* kStartGroundCss = "window { background-color: #070b14; }";
constexpr GdkRGBA kStartGround{0x07 / 255.0, 0x0b / 255.0, 0x14 / 255.0, 1.0};

void paint_start_ground(GtkWidget* window, WebKitWebView* view) {
  webkit_web_view_set_background_color(view, &kStartGround);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStartGroundCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GdkRectangle work_area() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

struct Window {
  Shell::Impl* impl = nullptr;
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
  Shell::Impl* impl = nullptr;
  std::string label;
  std::string window;
  WebKitWebView* view = nullptr;
  ChildViewHandlers handlers;
  ChildArea area;  // where the window's overlay places it
};

struct Shell::Impl {
  Options options;
  CallHandler handler;
  MicrophoneHandler microphone;
  std::function<void()> last_closed;
  WebKitWebContext* context = nullptr;  // every program window's
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<ChildView>, std::less<>> children;
  std::map<std::string, WebKitWebContext*> child_contexts;  // by data folder

  ~Impl() { release_web_content(); }

  void release_web_content() {
    for (auto& [label, child] : children) {
      if (child->view != nullptr) g_signal_handlers_disconnect_by_data(child->view, child.get());
    }
    children.clear();
    for (auto& [label, window] : windows) {
      g_signal_handlers_disconnect_by_data(window->gtk_window, window.get());
      g_signal_handlers_disconnect_by_data(window->overlay, window.get());
      g_signal_handlers_disconnect_by_data(window->content, window.get());
      g_signal_handlers_disconnect_by_data(window->view, window.get());
      gtk_widget_destroy(window->gtk_window);
      g_object_unref(window->content);
    }
    windows.clear();
    for (auto& [folder, child_context] : child_contexts) g_object_unref(child_context);
    child_contexts.clear();
    if (context != nullptr) g_object_unref(context);
    context = nullptr;
  }

  Window* window(std::string_view label) {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }

  // The interface's language in the window `label` at the moment it is asked; Spanish, the
  // interface's own, once the window has gone.
  std::function<DialogLanguage()> language_of(std::string label) {
    return [this, label = std::move(label)] {
      const Window* found = window(label);
      return found != nullptr ? found->language : DialogLanguage::Spanish;
    };
  }

  void ensure_context(const std::filesystem::path& data_folder) {
    if (context != nullptr) return;
    std::error_code ignored;
    std::filesystem::create_directories(data_folder, ignored);
    std::filesystem::permissions(data_folder, std::filesystem::perms::owner_all, ignored);
    const std::string data = data_folder.string();
    const std::string cache = (data_folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &Impl::on_app_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_program_download), this);
    if (options.manifest != nullptr) set_default_window_icon(*options.manifest);
  }

  // The window's frame is asked to be dark through its own X11 hint. The application-wide dark
  // preference is left alone: web views read it as the page's colour scheme, and the page follows
  // the desktop's scheme when the person chooses "system".
  static void on_realize_dark(GtkWidget* widget, gpointer) {
    GdkWindow* surface = gtk_widget_get_window(widget);
    char variant[] = "dark";  // the call takes a writable string and only reads it
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) gdk_x11_window_set_theme_variant(surface, variant);
  }

  static void on_download_refused(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  static void on_program_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    save_program_download(download, static_cast<Impl*>(data)->options.dialogs);
  }

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = app_manifest::resolve_asset(path != nullptr ? path : "", *impl->options.manifest);
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not available");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- the bridge ---------------------------------------------------------------------------

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->impl->handle_bridge(*window, value, reply);
    return TRUE;
  }

  // A one-shot answer to the page, holding the reply and the page's script context.
  static std::function<void(bool, const std::string&)> make_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
    struct Held {
      Held(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)),
                                                          context(JSC_CONTEXT(g_object_ref(c))) {}
      ~Held() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      }
      Held(const Held&) = delete;
      Held& operator=(const Held&) = delete;
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      bool answered = false;
    };
    auto held = std::make_shared<Held>(reply, jsc_value_get_context(value));
    return [held](bool ok, const std::string& text) {
      if (held->answered) return;
      held->answered = true;
      if (ok) {
        JSCValue* result = jsc_value_new_string(held->context, text.c_str());
        webkit_script_message_reply_return_value(held->reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(held->reply, text.c_str());
      }
    };
  }

  // The page's argument value as JSON, or why it cannot be had.
  static std::expected<nlohmann::json, std::string> read_args(JSCValue* args_value) {
    char* text = jsc_value_to_json(args_value, 0);
    if (text == nullptr) {
      jsc_context_clear_exception(jsc_value_get_context(args_value));
      return std::unexpected(std::string("cannot be written as JSON"));
    }
    auto read = records::read_json_text(text);
    g_free(text);
    return read;
  }

  void handle_bridge(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto answer = make_reply(value, reply);
    const char* uri = webkit_web_view_get_uri(window.view);
    const bool local = uri != nullptr && is_app_address(uri);
    if (!jsc_value_is_object(value)) {
      answer(false, "invalid IPC message");
      return;
    }
    JSCValue* cmd_value = jsc_value_object_get_property(value, "cmd");
    const bool has_cmd = jsc_value_is_string(cmd_value);
    char* cmd_text = has_cmd ? jsc_value_to_string(cmd_value) : nullptr;
    const std::string command = cmd_text != nullptr ? cmd_text : "";
    g_free(cmd_text);
    g_object_unref(cmd_value);
    if (!has_cmd) {
      answer(false, "invalid IPC message");
      return;
    }
    if (auto allowed = options.grants->check(command, window.label, window.label, local); !allowed) {
      answer(false, allowed.error());
      return;
    }

    std::shared_ptr<const nlohmann::json> args;
    JSCValue* raw_value = jsc_value_object_get_property(value, "raw");
    const bool raw = jsc_value_is_boolean(raw_value) && jsc_value_to_boolean(raw_value);
    g_object_unref(raw_value);
    JSCValue* args_value = jsc_value_object_get_property(value, "args");
    if (raw || jsc_value_is_typed_array(args_value) || jsc_value_is_array_buffer(args_value)) {
      args = nullptr;
    } else if (jsc_value_is_undefined(args_value)) {
      args = std::make_shared<const nlohmann::json>(nlohmann::json::object());  // no arguments given
    } else {
      // Arguments that cannot be written as JSON (a cyclic object, a function) or whose JSON does
      // not read back (a lone surrogate, nesting past the readers' budget) are refused: the call
      // never runs on arguments other than those the page sent. Whether they form an object is
      // the dispatcher's check, the same for every caller.
      auto read = read_args(args_value);
      if (!read) {
        g_object_unref(args_value);
        answer(false, "invalid IPC message: args " + read.error());
        return;
      }
      args = std::make_shared<const nlohmann::json>(std::move(*read));
    }
    g_object_unref(args_value);

    if (command == app_manifest::kEventListen || command == app_manifest::kEventUnlisten) {
      answer_event_subscription(window, command, args, answer);
      return;
    }
    BridgeCall call{command, std::move(args), window.label, answer};
    if (!handler || !handler(std::move(call))) answer(false, fmt::format("Command {} not found", command));
  }

  static void answer_event_subscription(Window& window, const std::string& command,
                                        const std::shared_ptr<const nlohmann::json>& args,
                                        const std::function<void(bool, const std::string&)>& answer) {
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string() ||
        !args->contains("handler") || !(*args)["handler"].is_number_integer()) {
      answer(false, fmt::format("invalid args for command {}", command));
      return;
    }
    const std::string event = (*args)["event"].get<std::string>();
    const std::int64_t id = (*args)["handler"].get<std::int64_t>();
    if (command == app_manifest::kEventListen) {
      if (window.listeners.emplace(event, id).second) window.listened.insert(event);
    } else if (window.listeners.erase({event, id}) > 0) {
      window.listened.erase(window.listened.find(event));
    }
    answer(true, "null");
  }

  // --- program windows ------------------------------------------------------------------------

  static void on_page_language(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<Window*>(data);
    const char* uri = webkit_web_view_get_uri(window->view);
    if (uri == nullptr || !is_app_address(uri)) return;
    if (auto language = page_language(webkit_javascript_result_get_js_value(result))) window->language = *language;
  }

  static gboolean on_window_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && program_window_may_load(uri)) {
        webkit_policy_decision_use(decision);
      } else if (uri != nullptr && is_app_object_address(uri)) {
        // A file the page offers (its own object address): saved, never shown in the window.
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    return FALSE;
  }

  // Files dropped on a program window go to its page as paths; WebKit would otherwise open them
  // as a page. Anything but local files is left to WebKit.
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint, guint time, gpointer user) {
    auto* window = static_cast<Window*>(user);
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return;
    std::vector<std::string> paths;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (paths.empty()) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    gtk_drag_finish(context, TRUE, FALSE, time);
    window->impl->deliver_drop(*window, paths, x, y);
  }

  void deliver_drop(Window& window, const std::vector<std::string>& paths, int x, int y) {
    nlohmann::json event{{"type", "drop"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
    std::string text;
    try {
      text = event.dump();
    } catch (const nlohmann::json::exception&) {
      return;  // a path that is not UTF-8 cannot reach the page
    }
    run_script(window.view, "window.__KAVRO_IPC__&&window.__KAVRO_IPC__.dragDrop(" + text + ")");
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* window = static_cast<Window*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    answer_permission_request(request, uri != nullptr && is_app_address(uri), window->label, window->impl->microphone);
    return TRUE;
  }

  static GtkWidget* on_create_refused(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_window_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* window = static_cast<Window*>(data);
    // A new document: its channels and listeners start afresh.
    window->channel_sequence.clear();
    window->listened.clear();
    window->listeners.clear();
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    Impl* impl = window->impl;
    const std::string label = window->label;
    for (auto it = impl->children.begin(); it != impl->children.end();) {
      if (it->second->window == label) {
        g_signal_handlers_disconnect_by_data(it->second->view, it->second.get());
        it = impl->children.erase(it);
      } else {
        ++it;
      }
    }
    g_signal_handlers_disconnect_by_data(window->overlay, window);
    g_signal_handlers_disconnect_by_data(window->content, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_object_unref(window->content);
    impl->windows.erase(label);
    if (impl->windows.empty() && impl->last_closed) impl->last_closed();
  }

  std::expected<void, std::string> create_window(const WindowSpec& spec) {
    if (windows.contains(spec.label)) return std::unexpected(fmt::format("a window labelled {} exists", spec.label));
    if (gdk_display_get_default() == nullptr) return std::unexpected(std::string("no display"));
    ensure_context(spec.data_folder);

    auto window = std::make_unique<Window>();
    window->impl = this;
    window->label = spec.label;
    window->pinned_chat = spec.pinned_chat;
    window->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "kavro", nullptr);
    g_signal_connect(window->content, "script-message-with-reply-received::kavro",
                     G_CALLBACK(&Impl::on_bridge_message), window.get());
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
                     G_CALLBACK(&Impl::on_page_language), window.get());
    add_script(page_language_script());
    for (const auto& script : spec.start_scripts) add_script(script);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                window->content, nullptr));
    harden_settings(window->view);
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_media_stream(settings, TRUE);  // dictation; every request is answered below
    if (options.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    if (!options.gpu) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(&Impl::on_window_policy), window.get());
    g_signal_connect(window->view, "create", G_CALLBACK(&Impl::on_create_refused), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(&Impl::on_window_load), window.get());
    g_signal_connect(window->view, "permission-request", G_CALLBACK(&Impl::on_permission_request), window.get());
    limit_engine_menu(window->view, EngineMenuScope::ProgramWindow, language_of(spec.label));
    hold_tooltips_after_press(GTK_WIDGET(window->view));
    if (spec.file_drop) {
      g_signal_connect(window->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data_received), window.get());
    }

    window->gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    paint_start_ground(window->gtk_window, window->view);
    if (spec.dark_theme) g_signal_connect(window->gtk_window, "realize", G_CALLBACK(&Impl::on_realize_dark), nullptr);
    GtkWindow* gtk_win = GTK_WINDOW(window->gtk_window);
    gtk_window_set_title(gtk_win, spec.title.c_str());
    gtk_window_set_resizable(gtk_win, spec.resizable);
    gtk_window_set_decorated(gtk_win, spec.decorations);
    if (!spec.focus) gtk_window_set_focus_on_map(gtk_win, FALSE);
    if (spec.keep_above) gtk_window_set_keep_above(gtk_win, TRUE);
    int width = spec.width;
    int height = spec.height;
    const GdkRectangle area = work_area();
    if (spec.overflow_margin && area.width > 0 && area.height > 0) {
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
      const int x = area.width > 0 ? area.x + area.width / 2 - width / 2 : 400;
      gtk_window_move(gtk_win, x, area.y + *spec.top_offset);
    }
    window->overlay = gtk_overlay_new();
    g_signal_connect(window->overlay, "get-child-position", G_CALLBACK(&Impl::on_child_position), window.get());
    gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(window->view));
    gtk_container_add(GTK_CONTAINER(window->gtk_window), window->overlay);
    g_signal_connect(window->gtk_window, "destroy", G_CALLBACK(&Impl::on_window_destroyed), window.get());

    Window* raw = window.get();
    windows.emplace(spec.label, std::move(window));
    webkit_web_view_load_uri(raw->view, page_address(spec.page).c_str());
    gtk_widget_show(GTK_WIDGET(raw->view));
    gtk_widget_show(raw->overlay);
    if (spec.visible) {
      gtk_widget_show(raw->gtk_window);
      if (spec.focus) gtk_window_present(gtk_win);
    }
    return {};
  }

  // --- child web views ------------------------------------------------------------------------

  static gboolean on_child_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
    auto* child = static_cast<ChildView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool allowed = uri != nullptr && child->handlers.navigation && child->handlers.navigation(uri);
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    return FALSE;
  }

  // A child view gets exactly its area of the window, whatever size it would ask for.
  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* window = static_cast<Window*>(data);
    for (const auto& [label, child] : window->impl->children) {
      if (GTK_WIDGET(child->view) != widget) continue;
      *allocation = GdkRectangle{child->area.x, child->area.y, child->area.width, child->area.height};
      return TRUE;
    }
    return FALSE;
  }

  // The page's address changes as its top frame starts a load, is redirected or moves within
  // its document; a frame's loads leave it alone.
  static void on_child_address(GObject*, GParamSpec*, gpointer data) {
    auto* child = static_cast<ChildView*>(data);
    const char* uri = webkit_web_view_get_uri(child->view);
    if (uri != nullptr && child->handlers.started) child->handlers.started(uri);
  }

  static void on_child_title(GObject*, GParamSpec*, gpointer data) {
    auto* child = static_cast<ChildView*>(data);
    const char* title = webkit_web_view_get_title(child->view);
    if (child->handlers.title) child->handlers.title(title != nullptr ? title : "");
  }

  WebKitWebContext* child_context(const std::filesystem::path& folder) {
    const std::string key = folder.string();
    if (auto found = child_contexts.find(key); found != child_contexts.end()) return found->second;
    const std::string cache = (folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", key.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    if (options.child_route) route_child_requests(manager, *options.child_route);
    WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (options.child_route) trust_route_certificate(created, *options.child_route);
    g_signal_connect(created, "download-started", G_CALLBACK(&Impl::on_download_refused), nullptr);
    child_contexts.emplace(key, created);
    return created;
  }

  static void route_child_requests(WebKitWebsiteDataManager* manager, const Options::ChildRoute& route) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(route.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  static void trust_route_certificate(WebKitWebContext* context, const Options::ChildRoute& route) {
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(route.certificate.c_str(), nullptr);
    if (certificate == nullptr) return;
    for (const auto& host : route.hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
  }

  ChildView* child(const std::string& label) {
    auto found = children.find(label);
    return found == children.end() ? nullptr : found->second.get();
  }
};

Shell::Shell(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }
Shell::~Shell() = default;

void Shell::release_web_content() { impl_->release_web_content(); }

void Shell::set_call_handler(CallHandler handler) { impl_->handler = std::move(handler); }
void Shell::set_microphone_handler(MicrophoneHandler handler) { impl_->microphone = std::move(handler); }
void Shell::set_last_window_closed(std::function<void()> callback) { impl_->last_closed = std::move(callback); }

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) { return impl_->create_window(spec); }

bool Shell::has_window(std::string_view label) const { return impl_->window(label) != nullptr; }

std::expected<void, std::string> Shell::focus_window(std::string_view label) {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  gtk_widget_show(window->gtk_window);
  gtk_window_deiconify(GTK_WINDOW(window->gtk_window));
  gtk_window_present(GTK_WINDOW(window->gtk_window));
  return {};
}

void Shell::minimize_window(std::string_view label) {
  if (Window* window = impl_->window(label)) gtk_window_iconify(GTK_WINDOW(window->gtk_window));
}

void Shell::set_window_hidden(std::string_view label, bool hidden) {
  Window* window = impl_->window(label);
  if (window == nullptr) return;
  GtkWindow* gtk_win = GTK_WINDOW(window->gtk_window);
  if (hidden) {
    if (!gtk_widget_get_visible(window->gtk_window)) return;
    gtk_window_get_position(gtk_win, &window->hidden_x, &window->hidden_y);
    window->hidden = true;
    gtk_widget_hide(window->gtk_window);
  } else {
    if (!window->hidden) return;
    window->hidden = false;
    gtk_window_move(gtk_win, window->hidden_x, window->hidden_y);
    gtk_widget_show(window->gtk_window);
  }
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

std::optional<std::string> Shell::pinned_chat(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  return window->pinned_chat;
}

void Shell::close_window(std::string_view label) {
  if (Window* window = impl_->window(label)) gtk_widget_destroy(window->gtk_window);
}

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : impl_->windows) labels.push_back(label);
  return labels;
}

WebKitWebView* Shell::web_view(std::string_view label) const {
  Window* window = impl_->window(label);
  return window != nullptr ? window->view : nullptr;
}

std::optional<double> Shell::scale_factor(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(window->gtk_window));
}

std::optional<std::pair<int, int>> Shell::logical_inner_size(std::string_view label) const {
  Window* window = impl_->window(label);
  if (window == nullptr) return std::nullopt;
  GtkAllocation allocation;
  gtk_widget_get_allocation(window->overlay, &allocation);
  return std::make_pair(allocation.width, allocation.height);
}

void Shell::deliver_channel_messages(std::string_view window_label, const std::string& channel,
                                     const std::vector<std::string>& json_texts) {
  Window* window = impl_->window(window_label);
  if (window == nullptr || json_texts.empty()) return;
  // One script for the whole batch: the page runs it as one task.
  std::string script = "(ipc=>{if(!ipc)return;";
  const std::string name = js_string(channel);
  for (const std::string& text : json_texts) {
    const std::uint64_t sequence = window->channel_sequence[channel]++;
    fmt::format_to(std::back_inserter(script), "ipc.deliver({},{},{});", name, sequence, text);
  }
  script += "})(window.__KAVRO_IPC__)";
  run_script(window->view, script);
}

void Shell::emit_event(std::string_view window_label, std::string_view event, const std::string& json_text) {
  const std::string script =
      fmt::format("window.__KAVRO_IPC__&&window.__KAVRO_IPC__.emit({},{})", js_string(event), json_text);
  for (auto& [label, window] : impl_->windows) {
    if (!window_label.empty() && label != window_label) continue;
    if (window->listened.contains(std::string(event))) run_script(window->view, script);
  }
}

void Shell::emit_event_to_others(std::string_view except, std::string_view event, const std::string& json_text) {
  for (auto& [label, window] : impl_->windows) {
    if (label != except) emit_event(label, event, json_text);
  }
}

void Shell::deliver_file_drop(std::string_view window_label, const std::vector<std::string>& paths, int x, int y) {
  if (Window* window = impl_->window(window_label)) impl_->deliver_drop(*window, paths, x, y);
}

std::expected<void, std::string> Shell::open_child_view(std::string_view window_label, const std::string& view_label,
                                                        const std::filesystem::path& data_folder,
                                                        ChildViewHandlers handlers) {
  Window* window = impl_->window(window_label);
  if (window == nullptr) return std::unexpected(fmt::format("no window labelled {}", window_label));
  if (impl_->children.contains(view_label)) return std::unexpected(fmt::format("a view labelled {} exists", view_label));
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return std::unexpected(error.message());
  auto child = std::make_unique<ChildView>();
  child->impl = impl_.get();
  child->label = view_label;
  child->window = std::string(window_label);
  child->handlers = std::move(handlers);
  child->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->child_context(data_folder),
                                             nullptr));
  harden_settings(child->view);
  g_signal_connect(child->view, "decide-policy", G_CALLBACK(&Impl::on_child_policy), child.get());
  g_signal_connect(child->view, "create", G_CALLBACK(&Impl::on_create_refused), child.get());
  g_signal_connect(child->view, "notify::uri", G_CALLBACK(&Impl::on_child_address), child.get());
  g_signal_connect(child->view, "notify::title", G_CALLBACK(&Impl::on_child_title), child.get());
  limit_engine_menu(child->view, EngineMenuScope::BrowserPanel, impl_->language_of(std::string(window_label)));
  gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(child->view));
  impl_->children.emplace(view_label, std::move(child));
  return {};
}

std::expected<void, std::string> Shell::place_child_view(const std::string& view_label, ChildArea area) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  child->area = area;
  gtk_widget_queue_resize(GTK_WIDGET(child->view));
  return {};
}

std::expected<void, std::string> Shell::set_child_view_visible(const std::string& view_label, bool visible) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  gtk_widget_set_visible(GTK_WIDGET(child->view), visible);
  return {};
}

std::expected<void, std::string> Shell::navigate_child_view(const std::string& view_label, const std::string& address) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  webkit_web_view_load_uri(child->view, address.c_str());
  return {};
}

std::expected<void, std::string> Shell::child_view_action(const std::string& view_label, std::string_view action) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  if (action == "back") {
    webkit_web_view_go_back(child->view);
  } else if (action == "forward") {
    webkit_web_view_go_forward(child->view);
  } else if (action == "reload") {
    webkit_web_view_reload(child->view);
  } else {
    return std::unexpected(fmt::format("unknown action {}", action));
  }
  return {};
}

std::expected<void, std::string> Shell::close_child_view(const std::string& view_label) {
  auto found = impl_->children.find(view_label);
  if (found == impl_->children.end()) return std::unexpected(std::string("no such view"));
  ChildView* child = found->second.get();
  g_signal_handlers_disconnect_by_data(child->view, child);
  gtk_widget_destroy(GTK_WIDGET(child->view));
  impl_->children.erase(found);
  return {};
}

bool Shell::has_child_view(const std::string& view_label) const { return impl_->children.contains(view_label); }

WebKitWebView* Shell::child_web_view(const std::string& view_label) const {
  ChildView* child = impl_->child(view_label);
  return child != nullptr ? child->view : nullptr;
}

void Shell::run_page_function(std::string_view window_label, const std::string& body,
                              std::function<void(bool ok, const std::string& text)> done) {
  Window* window = impl_->window(window_label);
  ChildView* child = window == nullptr ? impl_->child(std::string(window_label)) : nullptr;
  WebKitWebView* view = window != nullptr ? window->view : child != nullptr ? child->view : nullptr;
  if (view == nullptr) {
    done(false, fmt::format("no window labelled {}", window_label));
    return;
  }
  auto* callback = new std::function<void(bool, const std::string&)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, const std::string&)>> finish(
            static_cast<std::function<void(bool, const std::string&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*finish)(false, error != nullptr ? error->message : "script failed");
          if (error != nullptr) g_error_free(error);
          return;
        }
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*finish)(true, text != nullptr ? text : "null");
        g_free(text);
        g_object_unref(value);
      },
      callback);
}

}  // namespace kavro::shell
