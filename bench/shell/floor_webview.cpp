// The floor for the shell's start-up: a minimal GTK + WebKitGTK program of our own that opens
// one web view on the same page, served from the same asset table, in a window titled KAVRO.
#include "app_manifest/app_manifest.hpp"
#include "app_manifest/asset_lookup.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

kavro::app_manifest::AppManifest* g_manifest = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto asset = kavro::app_manifest::resolve_asset(webkit_uri_scheme_request_get_path(request), *g_manifest);
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size()), asset->mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  auto manifest = kavro::app_manifest::load_app_manifest();
  if (!manifest) return 1;
  g_manifest = &*manifest;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "kavro", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kavro");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kavro");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "KAVRO");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kavro://localhost/index.html");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
