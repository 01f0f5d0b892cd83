// The shell's lifetime: its state made and released, the lookups of windows, the handlers the
// program sets, and what every web view of the shell shares.
#include "shell/shell.hpp"

#include "shell/shell_impl.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace kavro::shell {

bool is_app_address(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri == kAppOrigin || uri.substr(0, prefix.size()) == prefix;
}

void run_script(WebKitWebView* view, const std::string& script) {
  // With no callback given, an exception thrown by the script goes unreported to the caller.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void harden_settings(WebKitWebView* view) {
  // The settings object belongs to the view, so it is changed in place and not released here.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

GtkWidget* on_create_refused(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Takes only a navigation or new-window decision, not a response one, because of the cast. The
// text belongs to the request: copy it to keep it beyond the decision.
const char* navigation_address(WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

GtkShell::Impl::~Impl() { release_web_content(); }

// Runs from the program and again from ~Impl; the second pass finds empty maps and a null context,
// so nothing is released twice. Children go first, while the windows whose overlays hold their
// views still exist.
void GtkShell::Impl::release_web_content() {
  for (auto& [label, child] : children) {
    if (child->view != nullptr) g_signal_handlers_disconnect_by_data(child->view, child.get());
  }
  children.clear();
  for (auto& [label, window] : windows) {
    // Handlers carry the raw Window pointer as their data. They are disconnected before the
    // destroy, which emits signals itself, so that none runs on a half-released window.
    g_signal_handlers_disconnect_by_data(window->gtk_window, window.get());
    g_signal_handlers_disconnect_by_data(window->overlay, window.get());
    g_signal_handlers_disconnect_by_data(window->content, window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    gtk_widget_destroy(window->gtk_window);
    // Gives up the reference the Window holds on its content manager.
    g_object_unref(window->content);
  }
  windows.clear();
  for (auto& [folder, child_context] : child_contexts) g_object_unref(child_context);
  child_contexts.clear();
  if (context != nullptr) g_object_unref(context);
  context = nullptr;
}

Window* GtkShell::Impl::window(std::string_view label) {
  // The map's std::less<> lets a string_view be looked up without building a string.
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

// The interface's language in the window `label` at the moment it is asked; Spanish, the
// interface's own, once the window has gone.
std::function<DialogLanguage()> GtkShell::Impl::language_of(std::string label) {
  // Captures the label, not a Window pointer, so the window may close in between; the Impl itself
  // must outlive the returned function.
  return [this, label = std::move(label)] {
    const Window* found = window(label);
    return found != nullptr ? found->language : DialogLanguage::Spanish;
  };
}

GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
GtkShell::~GtkShell() = default;

void GtkShell::release_web_content() { impl_->release_web_content(); }

void GtkShell::set_call_handler(CallHandler handler) { impl_->handler = std::move(handler); }
void GtkShell::set_microphone_handler(MicrophoneHandler handler) { impl_->microphone = std::move(handler); }
void GtkShell::set_last_window_closed(std::function<void()> callback) { impl_->last_closed = std::move(callback); }

void GtkShell::run_page_function(std::string_view window_label, const std::string& body,
                              std::function<void(bool ok, const std::string& text)> done) {
  Window* window = impl_->window(window_label);
  // A program window wins over a child view with the same label.
  ChildView* child = window == nullptr ? impl_->child(std::string(window_label)) : nullptr;
  WebKitWebView* view = window != nullptr ? window->view : child != nullptr ? child->view : nullptr;
  if (view == nullptr) {
    // Here `done` runs before this function returns; otherwise it runs later, from the main loop.
    done(false, fmt::format("no window labelled {}", window_label));
    return;
  }
  // WebKit's C callback carries a single pointer, so the function moves to the heap; the
  // unique_ptr in the callback takes it back and frees it on success and failure alike.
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
        // Undefined has no JSON form, so a body that returns nothing answers "null" with `ok`
        // true.
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*finish)(true, text != nullptr ? text : "null");
        g_free(text);
        g_object_unref(value);
      },
      callback);
}

}  // namespace kavro::shell
