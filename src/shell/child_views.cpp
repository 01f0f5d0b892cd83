// The child web views of the browser panel, over a program window: a web context of their own for
// each data folder, no bridge, every download and new window refused, each navigation put to the
// tab's handlers, and each view placed exactly in its area of the window.
#include "shell/shell_impl.hpp"

#include "shell/engine_menu.hpp"
#include "shell/load_error_page.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <system_error>

namespace kavro::shell {
namespace {

// Connected to the child contexts only, so it cancels whatever download their views start.
void on_download_refused(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// Answers TRUE once it has settled a decision itself. Other kinds, such as the response policy,
// get FALSE and fall to WebKit's default handling.
gboolean on_child_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data) {
  auto* child = static_cast<ChildView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const char* uri = navigation_address(decision);
    // Refusal is the default: without an address, or without a navigation handler, the load is
    // ignored. The handler is tested first because calling an empty std::function throws.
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

// The page's address changes as its top frame starts a load, is redirected or moves within
// its document; a frame's loads leave it alone.
void on_child_address(GObject*, GParamSpec*, gpointer data) {
  auto* child = static_cast<ChildView*>(data);
  const char* uri = webkit_web_view_get_uri(child->view);
  if (uri != nullptr && child->handlers.started) child->handlers.started(uri);
}

// A page without a title is reported as an empty string, so that the tab does not keep the title
// of the page before.
void on_child_title(GObject*, GParamSpec*, gpointer data) {
  auto* child = static_cast<ChildView*>(data);
  const char* title = webkit_web_view_get_title(child->view);
  if (child->handlers.title) child->handlers.title(title != nullptr ? title : "");
}

// A page that cannot be loaded is told by a page of our own in the interface's language, in place
// of the engine's English error text; a stopped or replaced load says nothing.
gboolean on_child_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* child = static_cast<ChildView*>(data);
  if (error == nullptr) return FALSE;
  // GLib error codes have meaning only within their domain, so both go into the choice. No kind
  // means there is nothing to tell, and FALSE leaves the failure to WebKit.
  const auto failure = load_failure_kind(g_quark_to_string(error->domain), error->code);
  if (!failure) return FALSE;
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  const std::string page = load_error_page(*failure, child->impl->language_of(child->window)(), address);
  // The failed address is passed as the page's own, so the view goes on showing the address the
  // user asked for rather than that of a generated page.
  webkit_web_view_load_alternate_html(view, page.c_str(), address.empty() ? nullptr : address.c_str(), nullptr);
  return TRUE;
}

// The null list of ignored hosts means that no host bypasses the proxy. The manager takes its own
// copy of the settings, so they are freed here.
void route_child_requests(WebKitWebsiteDataManager* manager, const GtkShell::Options::ChildRoute& route) {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(route.proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

// The exception covers only the hosts the route lists; other hosts keep the normal certificate
// checks. If the file cannot be loaded, no exception is made and the view still opens.
void trust_route_certificate(WebKitWebContext* context, const GtkShell::Options::ChildRoute& route) {
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(route.certificate.c_str(), nullptr);
  if (certificate == nullptr) return;
  for (const auto& host : route.hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  g_object_unref(certificate);
}

}  // namespace

// A child view gets exactly its area of the window, whatever size it would ask for.
gboolean GtkShell::Impl::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  // Runs on each layout of the overlay. TRUE tells GTK that the rectangle is filled in; a widget
  // that is no child view gets FALSE and the overlay's default placement.
  auto* window = static_cast<Window*>(data);
  for (const auto& [label, child] : window->impl->children) {
    if (GTK_WIDGET(child->view) != widget) continue;
    *allocation = GdkRectangle{child->area.x, child->area.y, child->area.width, child->area.height};
    return TRUE;
  }
  return FALSE;
}

// Views with the same folder share one context, and so their cookies and storage. The map keeps
// the created reference, and closing a view leaves its context there for the next one.
WebKitWebContext* GtkShell::Impl::child_context(const std::filesystem::path& folder) {
  const std::string key = folder.string();
  if (auto found = child_contexts.find(key); found != child_contexts.end()) return found->second;
  const std::string cache = (folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", key.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The proxy is set on the manager before the context is built from it, so no request of the
  // context can leave before the route is in place.
  if (options.child_route) route_child_requests(manager, *options.child_route);
  WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so only the local one is dropped.
  g_object_unref(manager);
  if (options.child_route) trust_route_certificate(created, *options.child_route);
  g_signal_connect(created, "download-started", G_CALLBACK(&on_download_refused), nullptr);
  child_contexts.emplace(key, created);
  return created;
}

// Returns null for an unknown label; the callers below turn that into an error or a null view. The
// pointer is good until the view is closed.
ChildView* GtkShell::Impl::child(const std::string& label) {
  auto found = children.find(label);
  return found == children.end() ? nullptr : found->second.get();
}

// Builds the view completely before registering it: the checks and the folder come first, so an
// early error leaves no widget behind. It loads nothing and does not show the view; placing,
// showing and navigating are separate calls.
std::expected<void, std::string> GtkShell::open_child_view(std::string_view window_label, const std::string& view_label,
                                                        const std::filesystem::path& data_folder,
                                                        ChildViewHandlers handlers) {
  Window* window = impl_->window(window_label);
  if (window == nullptr) return std::unexpected(fmt::format("no window labelled {}", window_label));
  // Labels are unique over all windows, since the map is shared by the whole shell. Without this
  // check, the emplace at the end would drop the new ChildView while its widget kept pointers to
  // it.
  if (impl_->children.contains(view_label)) return std::unexpected(fmt::format("a view labelled {} exists", view_label));
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return std::unexpected(error.message());
  auto child = std::make_unique<ChildView>();
  child->impl = impl_.get();
  child->label = view_label;
  child->window = std::string(window_label);
  child->handlers = std::move(handlers);
  // The context is given at construction because WebKit does not let a view change it later.
  child->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->child_context(data_folder),
                                             nullptr));
  harden_settings(child->view);
  // The signals carry the raw ChildView pointer. It stays valid when the unique_ptr moves into the
  // map, because the object itself does not move. They are connected before any load, so the first
  // navigation is already put to the policy.
  g_signal_connect(child->view, "decide-policy", G_CALLBACK(&on_child_policy), child.get());
  g_signal_connect(child->view, "create", G_CALLBACK(&on_create_refused), child.get());
  g_signal_connect(child->view, "notify::uri", G_CALLBACK(&on_child_address), child.get());
  g_signal_connect(child->view, "notify::title", G_CALLBACK(&on_child_title), child.get());
  g_signal_connect(child->view, "load-failed", G_CALLBACK(&on_child_load_failed), child.get());
  limit_engine_menu(child->view, EngineMenuScope::BrowserPanel, impl_->language_of(std::string(window_label)));
  gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(child->view));
  impl_->children.emplace(view_label, std::move(child));
  return {};
}

std::expected<void, std::string> GtkShell::place_child_view(const std::string& view_label, ChildArea area) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  child->area = area;
  // Storing the area moves nothing by itself. The queued resize makes the overlay ask
  // on_child_position again, which then reads the new area.
  gtk_widget_queue_resize(GTK_WIDGET(child->view));
  return {};
}

// Hiding keeps the view, its page and its area, so showing it again needs no new load or
// placement.
std::expected<void, std::string> GtkShell::set_child_view_visible(const std::string& view_label, bool visible) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  gtk_widget_set_visible(GTK_WIDGET(child->view), visible);
  return {};
}

// Success means only that the load was requested. It still passes on_child_policy, where the
// navigation handler may refuse it, and a later failure is shown by on_child_load_failed.
std::expected<void, std::string> GtkShell::navigate_child_view(const std::string& view_label, const std::string& address) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  webkit_web_view_load_uri(child->view, address.c_str());
  return {};
}

std::expected<void, std::string> GtkShell::child_view_action(const std::string& view_label, std::string_view action) {
  ChildView* child = impl_->child(view_label);
  if (child == nullptr) return std::unexpected(std::string("no such view"));
  if (action == "back") {
    webkit_web_view_go_back(child->view);
  } else if (action == "forward") {
    webkit_web_view_go_forward(child->view);
  } else if (action == "reload") {
    webkit_web_view_reload(child->view);
  } else {
    // Only the three exact, lower-case words are accepted; another text changes nothing in the
    // view.
    return std::unexpected(fmt::format("unknown action {}", action));
  }
  return {};
}

std::expected<void, std::string> GtkShell::close_child_view(const std::string& view_label) {
  auto found = impl_->children.find(view_label);
  if (found == impl_->children.end()) return std::unexpected(std::string("no such view"));
  ChildView* child = found->second.get();
  // Handlers go first, then the widget, then the ChildView. Destroying the widget can still emit
  // signals, and other references may keep it alive for a while; a handler left connected would
  // then use the freed ChildView.
  g_signal_handlers_disconnect_by_data(child->view, child);
  gtk_widget_destroy(GTK_WIDGET(child->view));
  impl_->children.erase(found);
  return {};
}

bool GtkShell::has_child_view(const std::string& view_label) const { return impl_->children.contains(view_label); }

// The pointer is borrowed: the overlay owns the widget, and close_child_view destroys it.
WebKitWebView* GtkShell::child_web_view(const std::string& view_label) const {
  ChildView* child = impl_->child(view_label);
  return child != nullptr ? child->view : nullptr;
}

}  // namespace kavro::shell
